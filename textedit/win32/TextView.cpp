#include "TextView.h"

#include <windowsx.h>
// windows.h first (through TextView.h).
#include <imm.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "Clipboard.h"
#include "EditMenu.h"
#include "TextViewAccessible.h"
#include "TextViewAutomation.h"
#include "UiAutomation.h"

namespace textedit::win32 {
namespace {

constexpr UINT_PTR kAutoScrollTimer = 1;
constexpr UINT kAutoScrollMilliseconds = 50;
// What EM_GETLIMITTEXT answers without a limit, as the edit control does.
constexpr LRESULT kNoLimit = 0x7FFFFFFE;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// Win32 hands pointers and handles over as integers (WPARAM, LPARAM,
// LONG_PTR); this turns one back into its type.
template <class T>
T FromInteger(std::intptr_t Value) {
  return reinterpret_cast<T>(Value);  // NOLINT(performance-no-int-to-ptr)
}

const wchar_t* Wide(std::u16string_view Text) {
  // char16_t and wchar_t are both UTF-16 code units on Windows.
  return reinterpret_cast<const wchar_t*>(Text.data());
}

std::u16string_view View(const wchar_t* Text, std::size_t Length) {
  return {reinterpret_cast<const char16_t*>(Text), Length};
}

std::ptrdiff_t Signed(WPARAM Value) { return static_cast<std::ptrdiff_t>(Value); }

bool Held(int Key) { return GetKeyState(Key) < 0; }

Modifiers HeldModifiers() {
  Modifiers held = kNoModifier;
  if (Held(VK_SHIFT)) held = held | kShift;
  if (Held(VK_CONTROL)) held = held | kControl;
  if (Held(VK_MENU)) held = held | kAlt;
  if (Held(VK_LWIN) || Held(VK_RWIN)) held = held | kMeta;
  return held;
}

Key KeyOf(WPARAM Virtual) {
  switch (Virtual) {
    case VK_LEFT:
      return Key::Left;
    case VK_RIGHT:
      return Key::Right;
    case VK_UP:
      return Key::Up;
    case VK_DOWN:
      return Key::Down;
    case VK_PRIOR:
      return Key::PageUp;
    case VK_NEXT:
      return Key::PageDown;
    case VK_HOME:
      return Key::Home;
    case VK_END:
      return Key::End;
    case VK_BACK:
      return Key::Backspace;
    case VK_DELETE:
      return Key::Delete;
    case VK_INSERT:
      return Key::Insert;
    case 'A':
      return Key::A;
    case 'C':
      return Key::C;
    case 'V':
      return Key::V;
    case 'X':
      return Key::X;
    case 'Y':
      return Key::Y;
    case 'Z':
      return Key::Z;
    default:
      return Key::Other;
  }
}

// The clipboard, open while it lives.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND Owner) : open_(OpenClipboard(Owner) != FALSE) {}
  ~OpenClipboardScope() {
    if (open_) CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool Open() const { return open_; }

 private:
  bool open_;
};

// Text as global memory for the clipboard, with its terminating NUL; null
// without the memory.
HGLOBAL GlobalText(std::u16string_view Text) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (Text.size() + 1) * sizeof(wchar_t));
  auto* out = static_cast<wchar_t*>(memory == nullptr ? nullptr : GlobalLock(memory));
  if (out == nullptr) {
    if (memory != nullptr) GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(out, Wide(Text), Text.size() * sizeof(wchar_t));
  out[Text.size()] = L'\0';
  GlobalUnlock(memory);
  return memory;
}

}  // namespace

// The bitmap the view paints into before it copies the painted part to the
// window at once: a DIB section of the client's size, which GDI draws into
// in the process (a bitmap of the display's kind may live in the X server
// under Wine, and each drawing call would cross to it).
class TextView::PaintBuffer {
 public:
  PaintBuffer(HDC Target, SIZE Size) : size_(Size), dc_(CreateCompatibleDC(Target)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = std::max<LONG>(1, Size.cx);
    info.bmiHeader.biHeight = -std::max<LONG>(1, Size.cy);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ =
        dc_ == nullptr ? nullptr : CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr) {
      if (dc_ != nullptr) DeleteDC(dc_);
      throw std::bad_alloc();
    }
    old_ = SelectObject(dc_, bitmap_);
  }
  ~PaintBuffer() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  PaintBuffer(const PaintBuffer&) = delete;
  PaintBuffer& operator=(const PaintBuffer&) = delete;

  bool Fits(SIZE Size) const { return Size.cx <= size_.cx && Size.cy <= size_.cy; }
  HDC Dc() const { return dc_; }

 private:
  SIZE size_;
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

void TextView::Register() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = &TextView::WindowProc;
    window_class.hInstance = Instance();
    window_class.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) throw std::bad_alloc();
}

TextView::TextView(HWND Parent, const RECT& Bounds, int Id, DWORD Style, HFONT Font)
    : fonts_(std::make_shared<FontChain>(Font)),
      layouter_(fonts_),
      document_(rules_, *this),
      layout_(document_, rules_, layouter_),
      font_(Font),
      textColor_(GetSysColor(COLOR_WINDOWTEXT)) {
  Register();
  document_.SetReadOnly((Style & ES_READONLY) != 0);
  HWND created =
      CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | Style,
                      Bounds.left, Bounds.top, Bounds.right - Bounds.left,
                      Bounds.bottom - Bounds.top, Parent, FromInteger<HMENU>(Id), Instance(), this);
  if (created == nullptr) throw std::bad_alloc();
  layout_.ResetLines(0);
  UpdateScrollBar();
}

TextView::~TextView() {
  // UI Automation lets go of what WM_GETOBJECT handed out for the window.
  if (window_ != nullptr && automation_ != nullptr) {
    uia::Functions::Get().ReturnRawElementProvider(window_, 0, 0, nullptr);
  }
  if (window_ != nullptr) DestroyWindow(window_);
  if (accessible_ != nullptr) {
    accessible_->Disconnect();
    accessible_->Release();
  }
  if (automation_ != nullptr) {
    automation_->Disconnect();
    uia::Functions::Get().DisconnectProvider(automation_);
    automation_->Release();
  }
}

void TextView::SetReadOnly(bool On) {
  document_.SetReadOnly(On);
  if (window_ == nullptr) return;
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  SetWindowLongPtrW(window_, GWL_STYLE, On ? style | ES_READONLY : style & ~LONG_PTR{ES_READONLY});
}

void TextView::SetText(std::u16string&& Storage, std::ptrdiff_t Size) {
  document_.SetText(std::move(Storage), Size);
}

// ---------------------------------------------------------------- messages

LRESULT CALLBACK TextView::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  TextView* self = nullptr;
  if (Message == WM_NCCREATE) {
    self = static_cast<TextView*>(
        FromInteger<CREATESTRUCTW*>(static_cast<std::intptr_t>(LParam))->lpCreateParams);
    self->window_ = Window;
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = FromInteger<TextView*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(Window, Message, WParam, LParam);
  if (Message == WM_NCDESTROY) {
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(Window, Message, WParam, LParam);
  }
  try {
    const LRESULT result = self->HandleMessage(Message, WParam, LParam);
    // However the message moved the caret or the selection.
    self->ReportSelection();
    return result;
  } catch (...) {
    self->Failed();
    return 0;
  }
}

void TextView::Failed() noexcept {
  const std::exception_ptr error = std::current_exception();
  try {
    document_.Recover();
    selecting_ = false;
    if (GetCapture() == window_) ReleaseCapture();
    const std::size_t kept = layout_.Kept().size();
    if (layout_.Top() >= kept) layout_.SetTop(kept == 0 ? 0 : kept - 1);
    Invalidate();
  } catch (...) {
    // Short even of that: laid out again when next painted.
    layout_.Clear();
  }
  if (OnError) {
    try {
      OnError(error);
    } catch (...) {
      // The report itself failed; the view goes on.
    }
  }
}

LRESULT TextView::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  bool handled = true;
  const LRESULT edit = EditMessage(Message, WParam, LParam, handled);
  if (handled) return edit;
  switch (Message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      Resized();
      return 0;
    case WM_VSCROLL:
      VerticalScroll(LOWORD(WParam));
      return 0;
    case WM_MOUSEWHEEL: {
      UINT lines = 3;
      SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
      wheelRest_ += GET_WHEEL_DELTA_WPARAM(WParam);
      const int notches = wheelRest_ / WHEEL_DELTA;
      wheelRest_ %= WHEEL_DELTA;
      if (notches != 0) {
        const std::ptrdiff_t step =
            lines == WHEEL_PAGESCROLL ? layouter_.ViewLines() : static_cast<std::ptrdiff_t>(lines);
        ScrollLines(-notches * step);
      }
      return 0;
    }
    case WM_GETDLGCODE: {
      // Enter and the edit keys come here; Tab only with WantTabs, Escape
      // never (the dialog manager would close the window). No DLGC_HASSETSEL:
      // tabbing in selects nothing.
      LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTALLKEYS;
      if (wantTabs_) code |= DLGC_WANTTAB;
      const auto* pending = FromInteger<const MSG*>(static_cast<std::intptr_t>(LParam));
      if (pending != nullptr && pending->message == WM_KEYDOWN &&
          ((pending->wParam == VK_TAB && !wantTabs_) || pending->wParam == VK_ESCAPE)) {
        code &= ~LRESULT{DLGC_WANTALLKEYS};
      }
      return code;
    }
    case WM_SETFOCUS:
      focused_ = true;
      CreateCaret(window_, nullptr, std::max(1, GetSystemMetrics(SM_CXBORDER)),
                  layouter_.LineHeight());
      PlaceCaret();
      ShowCaret(window_);
      Invalidate();
      return 0;
    case WM_KILLFOCUS:
      focused_ = false;
      DestroyCaret();
      Invalidate();
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (KeyDown(WParam)) return 0;
      break;
    case WM_CHAR:
      Character(static_cast<wchar_t>(WParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      MouseDown(POINT{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)}, (WParam & MK_SHIFT) != 0,
                Message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(POINT{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)});
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      selecting_ = false;
      byWords_ = false;
      KillTimer(window_, kAutoScrollTimer);
      if (Message == WM_LBUTTONUP && GetCapture() == window_) ReleaseCapture();
      return 0;
    case WM_TIMER:
      if (WParam == kAutoScrollTimer) AutoScroll();
      return 0;
    case WM_CONTEXTMENU: {
      POINT at{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)};
      if (LParam == -1) {
        // From the keyboard: at the caret.
        const RECT caret = CaretRect();
        at = POINT{caret.left, caret.bottom};
        ClientToScreen(window_, &at);
      }
      ContextMenu(at);
      return 0;
    }
    case WM_SETFONT: {
      font_ = FromInteger<HFONT>(static_cast<std::intptr_t>(WParam));
      // The layout and its lines go with the old fonts.
      layout_.Clear();
      fonts_ = std::make_shared<FontChain>(font_);
      layouter_.SetFonts(fonts_);
      layout_.ResetLines(0);
      UpdateScrollBar();
      if (LOWORD(LParam) != 0) Invalidate();
      return 0;
    }
    case WM_IME_STARTCOMPOSITION:
      composing_ = true;
      PlaceComposition();
      break;
    case WM_IME_ENDCOMPOSITION:
      composing_ = false;
      break;
    case WM_IME_COMPOSITION:
      if ((LParam & GCS_RESULTSTR) != 0) {
        Composed();
        // The rest (the composition string) is the input method's to show.
        const LPARAM rest = LParam & ~LPARAM{GCS_RESULTSTR | GCS_RESULTREADSTR | GCS_RESULTCLAUSE |
                                             GCS_RESULTREADCLAUSE};
        return rest == 0 ? 0 : DefWindowProcW(window_, Message, WParam, rest);
      }
      break;
    case WM_IME_CHAR:
      // From input methods that send characters instead of a result string.
      Character(static_cast<wchar_t>(WParam));
      return 0;
    case WM_GETOBJECT:
      // MSAA's client object: an editable text whose value is the content.
      if (static_cast<LONG>(LParam) == OBJID_CLIENT) {
        if (accessible_ == nullptr) accessible_ = TextViewAccessible::Create(window_, document_);
        return LresultFromObject(IID_IAccessible, WParam, accessible_);
      }
      // UI Automation's provider with the text pattern, where the system has it.
      if (static_cast<LONG>(LParam) == uia::kUiaRootObjectId && uia::Functions::Get().Available()) {
        IRawElementProviderSimple* provider = AutomationProvider();
        const LRESULT answer =
            uia::Functions::Get().ReturnRawElementProvider(window_, WParam, LParam, provider);
        provider->Release();
        return answer;
      }
      break;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_RENDERFORMAT:
      if (WParam == CF_UNICODETEXT) RenderCopy();
      return 0;
    case WM_RENDERALLFORMATS:
      // The window goes: the copy is handed over for the programs that paste later.
      if (copied_ && OpenClipboard(window_) != FALSE) {
        if (GetClipboardOwner() == window_) RenderCopy();
        CloseClipboard();
      }
      return 0;
    case WM_DESTROYCLIPBOARD:
      copied_.reset();  // another copy took the clipboard
      return 0;
    case WM_ENABLE:
      Invalidate();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, Message, WParam, LParam);
}

// The messages of the multi-line edit control, answered as it answers them.
LRESULT TextView::EditMessage(UINT Message, WPARAM WParam, LPARAM LParam, bool& Handled) {
  const std::ptrdiff_t size = document_.Size();
  switch (Message) {
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(size);
    case WM_GETTEXT: {
      auto* out = FromInteger<wchar_t*>(static_cast<std::intptr_t>(LParam));
      if (out == nullptr || WParam == 0) return 0;
      const std::ptrdiff_t count = std::min(size, Signed(WParam) - 1);
      const TextBuffer::Pieces pieces = document_.Buffer().Span(0, count);
      std::memcpy(out, Wide(pieces.First), pieces.First.size() * sizeof(wchar_t));
      std::memcpy(out + pieces.First.size(), Wide(pieces.Second),
                  pieces.Second.size() * sizeof(wchar_t));
      out[count] = L'\0';
      return static_cast<LRESULT>(count);
    }
    case WM_SETTEXT: {
      const auto* text = FromInteger<const wchar_t*>(static_cast<std::intptr_t>(LParam));
      const std::size_t length = text == nullptr ? 0 : std::wcslen(text);
      std::u16string storage;
      const auto units = static_cast<std::ptrdiff_t>(length);
      storage.reserve(static_cast<std::size_t>(units + TextBuffer::RoomFor(units)));
      storage.append(View(text == nullptr ? L"" : text, length));
      document_.SetText(std::move(storage), units);
      return TRUE;
    }
    case EM_GETSEL: {
      const auto start = static_cast<DWORD>(document_.SelectionStart());
      const auto end = static_cast<DWORD>(document_.SelectionEnd());
      if (WParam != 0) *FromInteger<DWORD*>(static_cast<std::intptr_t>(WParam)) = start;
      if (LParam != 0) *FromInteger<DWORD*>(static_cast<std::intptr_t>(LParam)) = end;
      return start > 0xFFFF || end > 0xFFFF ? -1 : static_cast<LRESULT>(MAKELONG(start, end));
    }
    case EM_SETSEL: {
      const auto start = static_cast<std::ptrdiff_t>(static_cast<int>(WParam));
      const auto end = static_cast<std::ptrdiff_t>(static_cast<int>(LParam));
      if (start < 0) {
        document_.Select(document_.Caret(), document_.Caret());
      } else {
        const std::ptrdiff_t to = end < 0 ? size : std::min(end, size);
        document_.Select(document_.ClampCaret(std::min(start, size)), document_.ClampCaret(to));
      }
      affinity_ = Affinity::Next;
      preferredX_ = -1;
      Refresh();
      PlaceCaret();
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* text = FromInteger<const wchar_t*>(static_cast<std::intptr_t>(LParam));
      const std::u16string_view with =
          text == nullptr ? std::u16string_view() : View(text, std::wcslen(text));
      document_.ReplaceRange(document_.SelectionStart(),
                             document_.SelectionEnd() - document_.SelectionStart(), with);
      return 0;
    }
    case EM_GETMODIFY:
      return modified_ ? TRUE : FALSE;
    case EM_SETMODIFY:
      modified_ = WParam != 0;
      return 0;
    case EM_CANUNDO:
      return document_.CanUndo() ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO:
      if (!document_.CanUndo()) return FALSE;
      document_.Undo();
      return TRUE;
    case EM_EMPTYUNDOBUFFER:
      document_.ClearHistory();
      return 0;
    case EM_SETLIMITTEXT:
      document_.SetMaxLength(WParam == 0 || WParam >= kNoLimit ? 0 : Signed(WParam));
      return 0;
    case EM_GETLIMITTEXT:
      return document_.MaxLength() == 0 ? kNoLimit : static_cast<LRESULT>(document_.MaxLength());
    case EM_SETREADONLY:
      SetReadOnly(WParam != 0);
      Invalidate();
      return TRUE;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(LineCount());
    case EM_LINEFROMCHAR: {
      const std::ptrdiff_t pos = static_cast<int>(WParam) < 0 ? document_.SelectionStart()
                                                              : std::min(Signed(WParam), size);
      return static_cast<LRESULT>(LineFromChar(pos));
    }
    case EM_LINEINDEX: {
      const std::ptrdiff_t line =
          static_cast<int>(WParam) < 0 ? LineFromChar(document_.Caret()) : Signed(WParam);
      return static_cast<LRESULT>(LineIndex(line));
    }
    case EM_SCROLLCARET:
      ScrollToCaret();
      return TRUE;
    case WM_COPY:
      Copy();
      return 0;
    case WM_CUT:
      Cut();
      return 0;
    case WM_PASTE:
      Paste();
      return 0;
    case WM_CLEAR:
      if (!document_.ReadOnly()) document_.DeleteSelection();
      return 0;
    default:
      Handled = false;
      return 0;
  }
}

// ---------------------------------------------------------------- the watcher

void TextView::TextChanging(ChangeCause /*Cause*/) {}

void TextView::TextChanged(const Change& What) {
  affinity_ = Affinity::Next;
  preferredX_ = -1;
  if (What.Cause == ChangeCause::Written) {
    modified_ = false;
    layout_.TextWritten();
    UpdateScrollBar();
    Invalidate();
    PlaceCaret();
  } else {
    modified_ = true;
    layout_.TextChanged(What.Pos, What.OldLength, What.NewLength);
    ScrollToCaret();
  }
  // Screen readers hear of the new value.
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window_, OBJID_CLIENT, CHILDID_SELF);
  if (automation_ != nullptr && uia::Functions::Get().ClientsAreListening()) {
    uia::Functions::Get().RaiseAutomationEvent(automation_, uia::kTextChangedEventId);
  }
  ReportSelection();
  // EN_CHANGE, as the edit control tells its parent.
  HWND parent = GetParent(window_);
  if (parent != nullptr) {
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window_), EN_CHANGE),
                 reinterpret_cast<LPARAM>(window_));
  }
}

// ---------------------------------------------------------------- lines and painting

void TextView::Resized() {
  RECT client{};
  GetClientRect(window_, &client);
  // The margin scales with the screen's resolution, as the font does.
  HDC dc = GetDC(window_);
  const int dpi = dc == nullptr ? 96 : GetDeviceCaps(dc, LOGPIXELSX);
  if (dc != nullptr) ReleaseDC(window_, dc);
  layouter_.SetView(client.right, client.bottom, MulDiv(kMargin, dpi, 96));
  const std::ptrdiff_t top = layout_.TopStart();
  layout_.ResetEstimate();
  layout_.ResetLines(top == 0 ? 0 : layout_.LineStartFor(top));
  UpdateScrollBar();
  Invalidate();
  PlaceCaret();
}

void TextView::UpdateScrollBar() {
  if (window_ == nullptr || (GetWindowLongPtrW(window_, GWL_STYLE) & WS_VSCROLL) == 0) return;
  const ScrollRange range = layout_.ScrollBar();
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = range.Maximum + range.Page - 1;
  info.nPage = static_cast<UINT>(range.Page);
  info.nPos = range.Value;
  SetScrollBar(info);
}

// Wine draws its themed scroll bar in several milliseconds, and a move in a
// long text seldom moves the thumb by a pixel: the bar takes the new values
// without drawing, and its part of the frame is drawn again only when what
// it shows has changed (the thumb, the arrows, its state).
void TextView::SetScrollBar(SCROLLINFO& Info) {
  SCROLLBARINFO before{};
  before.cbSize = sizeof before;
  const bool known = GetScrollBarInfo(window_, OBJID_VSCROLL, &before) != FALSE;
  SetScrollInfo(window_, SB_VERT, &Info, FALSE);
  SCROLLBARINFO after{};
  after.cbSize = sizeof after;
  // The regions above and below the thumb are invisible when they are
  // empty, which the thumb's place already says.
  const auto state = [](const SCROLLBARINFO& Bar, std::size_t Part) {
    const bool page = Part == 2 || Part == 4;
    return Bar.rgstate[Part] & ~static_cast<DWORD>(page ? STATE_SYSTEM_INVISIBLE : 0);
  };
  bool same = known && GetScrollBarInfo(window_, OBJID_VSCROLL, &after) != FALSE &&
              EqualRect(&before.rcScrollBar, &after.rcScrollBar) != FALSE &&
              before.dxyLineButton == after.dxyLineButton &&
              before.xyThumbTop == after.xyThumbTop && before.xyThumbBottom == after.xyThumbBottom;
  for (std::size_t part = 0; same && part < std::size(before.rgstate); ++part) {
    same = state(before, part) == state(after, part);
  }
  if (same) return;
  RECT bar = after.rcScrollBar;
  if (!known || IsRectEmpty(&bar) != FALSE) {
    RedrawWindow(window_, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    return;
  }
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&bar), 2);
  RedrawWindow(window_, &bar, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void TextView::VerticalScroll(WORD Request) {
  const std::ptrdiff_t page = std::max(1, layouter_.ViewLines() - 1);
  switch (Request) {
    case SB_LINEUP:
      ScrollLines(-1);
      break;
    case SB_LINEDOWN:
      ScrollLines(1);
      break;
    case SB_PAGEUP:
      ScrollLines(-page);
      break;
    case SB_PAGEDOWN:
      ScrollLines(page);
      break;
    case SB_TOP:
      layout_.ResetLines(0);
      UpdateScrollBar();
      Refresh();
      PlaceCaret();
      break;
    case SB_BOTTOM:
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The 32-bit position from the bar itself, not the message's 16 bits.
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_ALL;
      GetScrollInfo(window_, SB_VERT, &info);
      const int maximum = std::max(0, info.nMax - static_cast<int>(info.nPage) + 1);
      const int target = Request == SB_BOTTOM ? maximum : info.nTrackPos;
      // The thumb let go where it was last dragged to: the lines are there.
      const Jump jump{document_.Revision(), target, maximum, layout_.TopStart(), layout_.Top()};
      if (!(jump == jumped_)) {
        layout_.JumpTo(target, maximum);
        jumped_ = jump;
        jumped_.TopStart = layout_.TopStart();
        jumped_.Top = layout_.Top();
      }
      info.fMask = SIF_POS;
      info.nPos = target;
      SetScrollBar(info);
      Refresh();
      PlaceCaret();
      break;
    }
    case SB_ENDSCROLL:
      UpdateScrollBar();
      break;
    default:
      break;
  }
}

void TextView::ScrollLines(std::ptrdiff_t Count) {
  layout_.ScrollLines(Count);
  UpdateScrollBar();
  Refresh();
  PlaceCaret();
}

void TextView::ScrollToCaret() {
  layout_.ShowCaret(document_.Caret(), affinity_);
  UpdateScrollBar();
  Refresh();
  PlaceCaret();
}

RECT TextView::CaretRect() {
  const CaretPlace place = layout_.PlaceOf(document_.Caret(), affinity_);
  if (place.Line < static_cast<std::ptrdiff_t>(layout_.Top())) return RECT{-1, -1, -1, -1};
  const auto top = static_cast<LONG>(layout_.LineTop(place.Line));
  const Line& line = layout_.Kept()[static_cast<std::size_t>(place.Line)];
  const auto x = static_cast<LONG>(line.Piece->XOf(line.Index, place.Index)) + layouter_.Margin();
  return RECT{x, top, x + 1, top + static_cast<LONG>(line.Height)};
}

// The input method's composition window at the caret, in the view's font,
// and its candidate window below the caret's line.
void TextView::PlaceComposition() {
  HIMC context = ImmGetContext(window_);
  if (context == nullptr) return;
  const RECT caret = CaretRect();
  COMPOSITIONFORM composition{};
  composition.dwStyle = CFS_POINT;
  composition.ptCurrentPos = POINT{std::max<LONG>(0, caret.left), std::max<LONG>(0, caret.top)};
  ImmSetCompositionWindow(context, &composition);
  CANDIDATEFORM candidate{};
  candidate.dwIndex = 0;
  candidate.dwStyle = CFS_CANDIDATEPOS;
  candidate.ptCurrentPos = POINT{std::max<LONG>(0, caret.left), std::max<LONG>(0, caret.bottom)};
  ImmSetCandidateWindow(context, &candidate);
  LOGFONTW font{};
  if (GetObjectW(font_, sizeof font, &font) != 0) ImmSetCompositionFontW(context, &font);
  ImmReleaseContext(window_, context);
}

// WM_IME_COMPOSITION with its result: the text goes in as one undo step.
void TextView::Composed() {
  HIMC context = ImmGetContext(window_);
  if (context == nullptr) return;
  struct Release {
    HWND Window;
    HIMC Context;
    ~Release() { ImmReleaseContext(Window, Context); }
  } release{window_, context};
  const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
  if (bytes <= 0) return;
  std::u16string text(static_cast<std::size_t>(bytes) / sizeof(char16_t), u'\0');
  ImmGetCompositionStringW(context, GCS_RESULTSTR, text.data(), static_cast<DWORD>(bytes));
  document_.EndMerging();
  document_.Insert(text, EditKind::Other);
  document_.EndMerging();
}

void TextView::PlaceCaret() {
  if (!focused_ || window_ == nullptr) return;
  const RECT caret = CaretRect();
  RECT client{};
  GetClientRect(window_, &client);
  if (caret.top < 0 || caret.top >= client.bottom) {
    // Not in the viewport: out of sight, as the edit control does.
    SetCaretPos(-100, -100);
  } else {
    SetCaretPos(caret.left, caret.top);
  }
  // The candidate window follows the caret while the user composes.
  if (composing_) PlaceComposition();
}

std::ptrdiff_t TextView::PositionAt(POINT Point) {
  layout_.EnsureBelow(layouter_.ViewLines() + 1);
  const std::deque<Line>& lines = layout_.Kept();
  if (lines.empty()) return 0;
  double y = layouter_.TopMargin();
  std::size_t i = layout_.Top();
  while (i + 1 < lines.size() && y + lines[i].Height <= Point.y) {
    y += lines[i].Height;
    ++i;
  }
  const Line& line = lines[i];
  std::ptrdiff_t pos = PositionOf(*line.Piece, line.PieceStart,
                                  line.Piece->IndexAt(line.Index, Point.x - layouter_.Margin()));
  pos = std::clamp(pos, line.Start, line.End);
  // A point behind a wrapped line stays on that line.
  affinity_ = pos == line.End && !line.EndsParagraph ? Affinity::Previous : Affinity::Next;
  return document_.ClampCaret(pos);
}

// ---------------------------------------------------------------- what is shown

TextView::Look TextView::CurrentLook() const {
  const bool enabled = IsWindowEnabled(window_) != FALSE;
  Look look;
  // The edit control's colours: a read-only one on the dialog's face.
  look.Background = document_.ReadOnly() || !enabled ? COLOR_BTNFACE : COLOR_WINDOW;
  look.Colors.Text = enabled ? textColor_ : GetSysColor(COLOR_GRAYTEXT);
  // The selection stays shown while the focus is elsewhere, as the memo's
  // edit control did (ES_NOHIDESEL), in the colours of an inactive one.
  look.Colors.Highlight = GetSysColor(focused_ ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
  look.Colors.HighlightText = GetSysColor(focused_ ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
  look.BackgroundColor = GetSysColor(look.Background);
  return look;
}

std::vector<TextView::Row> TextView::Rows() {
  std::vector<Row> rows;
  RECT client{};
  if (window_ == nullptr || GetClientRect(window_, &client) == FALSE) return rows;
  layout_.EnsureBelow(layouter_.ViewLines() + 1);
  const std::ptrdiff_t selection_start = document_.SelectionStart();
  const std::ptrdiff_t selection_end = document_.SelectionEnd();
  const std::deque<Line>& lines = layout_.Kept();
  double y = layouter_.TopMargin();
  for (std::size_t i = layout_.Top(); i < lines.size() && y < client.bottom; ++i) {
    const Line& line = lines[i];
    Row row{y, line.Height, line.Piece, line.Index, 0, 0};
    // The selection as the piece draws it, in the line's own units.
    const std::ptrdiff_t start = line.Piece->LineStart(line.Index);
    const std::ptrdiff_t end = start + line.Piece->LineLength(line.Index);
    const IndexRange in_piece =
        SelectionInPiece(*line.Piece, line.PieceStart, selection_start, selection_end);
    const std::ptrdiff_t from = std::clamp(in_piece.From, start, end);
    const std::ptrdiff_t to = std::clamp(in_piece.To, start, end);
    if (from < to) {
      row.SelectedFrom = from - start;
      row.SelectedTo = to - start;
    }
    rows.push_back(std::move(row));
    y += line.Height;
  }
  return rows;
}

void TextView::Invalidate() {
  if (window_ != nullptr) InvalidateRect(window_, nullptr, FALSE);
  shownKnown_ = false;
}

// The rows that show something else now than the window shows are painted
// again (all of it after a change of the colours): a typed character its
// line and those it moves, a moved caret nothing.
void TextView::Refresh() {
  if (window_ == nullptr) return;
  std::vector<Row> rows = Rows();
  const Look look = CurrentLook();
  if (!shownKnown_ || !(look == shownLook_)) {
    InvalidateRect(window_, nullptr, FALSE);
  } else {
    // One rectangle around the rows that differ: each call is a round
    // trip to the window system.
    double top = 0;
    double bottom = 0;
    const auto invalidate = [&top, &bottom](const Row& Shown) {
      if (top >= bottom) {
        top = Shown.Top;
        bottom = Shown.Top + Shown.Height;
      } else {
        top = std::min(top, Shown.Top);
        bottom = std::max(bottom, Shown.Top + Shown.Height);
      }
    };
    const std::size_t count = std::max(rows.size(), shown_.size());
    for (std::size_t i = 0; i < count; ++i) {
      const Row* now = i < rows.size() ? &rows[i] : nullptr;
      const Row* was = i < shown_.size() ? &shown_[i] : nullptr;
      if (now != nullptr && was != nullptr && now->Top == was->Top && now->Height == was->Height &&
          now->SelectedFrom == was->SelectedFrom && now->SelectedTo == was->SelectedTo &&
          DrawnAlike(*now->Piece, now->Index, *was->Piece, was->Index)) {
        continue;
      }
      if (now != nullptr) invalidate(*now);
      if (was != nullptr) invalidate(*was);
    }
    if (top < bottom) {
      RECT client{};
      GetClientRect(window_, &client);
      const RECT area{0, static_cast<LONG>(std::floor(top)), client.right,
                      static_cast<LONG>(std::ceil(bottom))};
      InvalidateRect(window_, &area, FALSE);
    }
  }
  shown_ = std::move(rows);
  shownLook_ = look;
  shownKnown_ = true;
}

void TextView::Paint() {
  // What changed unannounced (the colours, the font) is painted too.
  Refresh();
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_, &paint);
  struct End {
    HWND Window;
    PAINTSTRUCT* Paint;
    ~End() { EndPaint(Window, Paint); }
  } end{window_, &paint};
  RECT client{};
  GetClientRect(window_, &client);
  const SIZE size{client.right, client.bottom};
  if (!buffer_ || !buffer_->Fits(size)) {
    buffer_.reset();
    buffer_ = std::make_unique<PaintBuffer>(dc, size);
  }
  HDC target = buffer_->Dc();
  const int saved = SaveDC(target);
  IntersectClipRect(target, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right,
                    paint.rcPaint.bottom);
  struct Copy {
    HDC To;
    HDC From;
    int Saved;
    const RECT& Area;
    ~Copy() {
      RestoreDC(From, Saved);
      BitBlt(To, Area.left, Area.top, Area.right - Area.left, Area.bottom - Area.top, From,
             Area.left, Area.top, SRCCOPY);
    }
  } copy{dc, target, saved, paint.rcPaint};
  const Look look = CurrentLook();
  FillRect(target, &paint.rcPaint, GetSysColorBrush(look.Background));
  layout_.EnsureBelow(layouter_.ViewLines() + 1);
  DcSurface surface(target, look.Colors);
  SelectObject(target, font_);
  const std::ptrdiff_t selection_start = document_.SelectionStart();
  const std::ptrdiff_t selection_end = document_.SelectionEnd();
  const std::deque<Line>& lines = layout_.Kept();
  double y = layouter_.TopMargin();
  std::size_t i = layout_.Top();
  while (i < lines.size() && y < client.bottom) {
    // The lines of one laid-out piece are drawn together.
    const Line& first = lines[i];
    const double group_top = y;
    std::size_t j = i;
    while (j < lines.size() && lines[j].Piece == first.Piece && y < client.bottom) {
      y += lines[j].Height;
      ++j;
    }
    const RectF area{
        static_cast<double>(paint.rcPaint.left), std::max<double>(group_top, paint.rcPaint.top),
        static_cast<double>(paint.rcPaint.right - paint.rcPaint.left),
        std::min<double>(y, paint.rcPaint.bottom) - std::max<double>(group_top, paint.rcPaint.top)};
    if (area.Height > 0) {
      const LaidOutPiece& piece = *first.Piece;
      const PointF origin{static_cast<double>(layouter_.Margin()),
                          group_top - piece.LineTop(first.Index)};
      const IndexRange in_piece =
          SelectionInPiece(piece, first.PieceStart, selection_start, selection_end);
      piece.Draw(surface, origin, in_piece.From, in_piece.To, area);
    }
    i = j;
  }
}

// ---------------------------------------------------------------- keys and mouse

bool TextView::KeyDown(WPARAM Virtual) {
  const Modifiers held = HeldModifiers();
  if ((Virtual == VK_F10 && held == kShift) || Virtual == VK_APPS) {
    SendMessageW(window_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window_), -1);
    return true;
  }
  // Alt+Backspace: undo, as in the edit control.
  if (Virtual == VK_BACK && held == kAlt) {
    Run(Command::Undo, false);
    return true;
  }
  const Bound bound = CommandFor(KeyOf(Virtual), held);
  if (bound.What == Command::None) return false;
  Run(bound.What, bound.Select);
  return true;
}

void TextView::Character(wchar_t C) {
  const auto unit = static_cast<char16_t>(C);
  std::u16string_view typed;
  if (C == L'\r') {
    typed = u"\r\n";
  } else if (C == L'\t') {
    if (wantTabs_) typed = u"\t";
  } else if (C >= 0x20 && C != 0x7F) {
    typed = std::u16string_view(&unit, 1);
  }
  if (typed.empty()) return;
  // A key that the length limit refuses beeps, as with the edit control.
  if (!document_.ReadOnly() &&
      document_.Fitting(typed, document_.SelectionEnd() - document_.SelectionStart(), true)
          .empty()) {
    MessageBeep(MB_OK);
    return;
  }
  document_.Insert(typed, EditKind::Typing);
}

void TextView::Run(Command What, bool Select) {
  const std::ptrdiff_t caret = document_.Caret();
  const bool selection = document_.HasSelection();
  switch (What) {
    case Command::None:
      break;
    case Command::CharacterLeft:
      MoveCaret(
          selection && !Select ? document_.SelectionStart() : document_.PreviousCharacter(caret),
          Select);
      break;
    case Command::CharacterRight:
      MoveCaret(selection && !Select ? document_.SelectionEnd() : document_.NextCharacter(caret),
                Select);
      break;
    case Command::WordLeft:
      MoveCaret(document_.PreviousWord(caret), Select);
      break;
    case Command::WordRight:
      MoveCaret(document_.NextWord(caret), Select);
      break;
    case Command::LineUp:
      MoveVertically(-1, Select);
      break;
    case Command::LineDown:
      MoveVertically(1, Select);
      break;
    case Command::PageUp:
    case Command::PageDown: {
      const std::ptrdiff_t page = std::max(1, layouter_.ViewLines() - 1);
      const std::ptrdiff_t count = What == Command::PageUp ? -page : page;
      const int x = preferredX_;
      layout_.ScrollLines(count);
      preferredX_ = x;
      MoveVertically(count, Select);
      break;
    }
    case Command::LineStart:
    case Command::LineEnd: {
      std::ptrdiff_t index = layout_.LineIndexOf(caret, affinity_);
      if (index < 0) {
        ScrollToCaret();
        index = layout_.LineIndexOf(caret, affinity_);
      }
      if (index < 0) break;
      const Line& line = layout_.Kept()[static_cast<std::size_t>(index)];
      if (What == Command::LineStart) {
        MoveCaret(line.Start, Select);
      } else {
        MoveCaret(line.End, Select, line.EndsParagraph ? Affinity::Next : Affinity::Previous);
      }
      break;
    }
    case Command::DocumentStart:
      MoveCaret(0, Select);
      break;
    case Command::DocumentEnd:
      MoveCaret(document_.Size(), Select);
      break;
    case Command::DeleteCharacterBack:
      document_.RemoveTo(document_.PreviousCharacter(caret));
      break;
    case Command::DeleteCharacterForward:
      document_.RemoveTo(document_.NextCharacter(caret));
      break;
    case Command::DeleteWordBack:
      document_.RemoveTo(document_.PreviousWord(caret));
      break;
    case Command::DeleteWordForward:
      document_.RemoveTo(document_.NextWord(caret));
      break;
    case Command::DeleteSelection:
      document_.DeleteSelection();
      break;
    case Command::Undo:
      document_.Undo();
      break;
    case Command::Redo:
      document_.Redo();
      break;
    case Command::Cut:
      Cut();
      break;
    case Command::Copy:
      Copy();
      break;
    case Command::Paste:
      Paste();
      break;
    case Command::SelectAll:
      // Everything selected; the view stays where it is.
      document_.SelectAll();
      Refresh();
      PlaceCaret();
      break;
    case Command::ContextMenu:
      // At the caret, as from the keyboard.
      SendMessageW(window_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window_), -1);
      break;
  }
}

void TextView::MoveCaret(std::ptrdiff_t Pos, bool Select, Affinity Side) {
  document_.Select(Select ? document_.Anchor() : Pos, Pos);
  affinity_ = Side;
  preferredX_ = -1;
  ScrollToCaret();
}

void TextView::MoveVertically(std::ptrdiff_t Count, bool Select) {
  std::ptrdiff_t index = layout_.LineIndexOf(document_.Caret(), affinity_);
  if (index < 0) {
    ScrollToCaret();
    index = layout_.LineIndexOf(document_.Caret(), affinity_);
  }
  if (index < 0) return;
  const CaretPlace place = layout_.PlaceOf(document_.Caret(), affinity_);
  const Line& from = layout_.Kept()[static_cast<std::size_t>(index)];
  if (preferredX_ < 0) preferredX_ = static_cast<int>(from.Piece->XOf(from.Index, place.Index));
  if (Count > 0) {
    layout_.EnsureBelow(index - static_cast<std::ptrdiff_t>(layout_.Top()) + Count + 1);
  } else {
    layout_.EnsureAbove(-Count + 1);
    index = layout_.LineIndexOf(document_.Caret(), affinity_);
  }
  const std::deque<Line>& lines = layout_.Kept();
  const std::ptrdiff_t target =
      std::clamp<std::ptrdiff_t>(index + Count, 0, static_cast<std::ptrdiff_t>(lines.size()) - 1);
  const Line& line = lines[static_cast<std::size_t>(target)];
  std::ptrdiff_t pos = std::clamp(
      PositionOf(*line.Piece, line.PieceStart, line.Piece->IndexAt(line.Index, preferredX_)),
      line.Start, line.End);
  if (target == index) pos = Count > 0 ? document_.Size() : 0;
  const int x = preferredX_;
  document_.Select(Select ? document_.Anchor() : document_.ClampCaret(pos),
                   document_.ClampCaret(pos));
  affinity_ = pos == line.End && !line.EndsParagraph ? Affinity::Previous : Affinity::Next;
  ScrollToCaret();
  preferredX_ = x;
}

void TextView::MouseDown(POINT At, bool Shift, bool Double) {
  if (GetFocus() != window_) SetFocus(window_);
  const std::ptrdiff_t pos = PositionAt(At);
  const Affinity side = affinity_;
  if (Double) {
    const Selection word = document_.WordAt(pos);
    wordStart_ = word.Anchor;
    wordEnd_ = word.Caret;
    byWords_ = true;
    document_.Select(wordStart_, wordEnd_);
  } else {
    byWords_ = false;
    document_.Select(Shift ? document_.Anchor() : pos, pos);
  }
  affinity_ = side;
  preferredX_ = -1;
  selecting_ = true;
  lastMouse_ = At;
  SetCapture(window_);
  ScrollToCaret();
}

void TextView::MouseMove(POINT At) {
  if (!selecting_) return;
  lastMouse_ = At;
  RECT client{};
  GetClientRect(window_, &client);
  if (At.y < 0 || At.y >= client.bottom) {
    SetTimer(window_, kAutoScrollTimer, kAutoScrollMilliseconds, nullptr);
  } else {
    KillTimer(window_, kAutoScrollTimer);
  }
  const std::ptrdiff_t pos = PositionAt(At);
  if (byWords_) {
    const Selection word = document_.WordAt(pos);
    if (pos < wordStart_) {
      document_.Select(wordEnd_, word.Anchor);
    } else {
      document_.Select(wordStart_, std::max(wordEnd_, word.Caret));
    }
  } else {
    document_.Select(document_.Anchor(), pos);
  }
  ScrollToCaret();
}

void TextView::AutoScroll() {
  RECT client{};
  GetClientRect(window_, &client);
  if (lastMouse_.y < 0) {
    ScrollLines(-1);
  } else if (lastMouse_.y >= client.bottom) {
    ScrollLines(1);
  }
  const POINT inside{lastMouse_.x, std::clamp<LONG>(lastMouse_.y, 0, client.bottom - 1)};
  document_.Select(document_.Anchor(), PositionAt(inside));
  Refresh();
  PlaceCaret();
}

void TextView::ContextMenu(POINT Screen) {
  if (GetFocus() != window_) SetFocus(window_);
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) throw std::bad_alloc();
  struct Destroy {
    HMENU Menu;
    ~Destroy() { DestroyMenu(Menu); }
  } destroy{menu};
  const bool can_paste = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
  for (const MenuEntry& entry : EditMenu(document_, can_paste)) {
    if (entry.SeparatorBefore) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const std::wstring item = MenuItemText(entry);
    AppendMenuW(menu, static_cast<UINT>(MF_STRING | (entry.Enabled ? MF_ENABLED : MF_GRAYED)),
                static_cast<UINT_PTR>(entry.What), item.c_str());
  }
  const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, Screen.x,
                                     Screen.y, 0, window_, nullptr);
  if (chosen > 0) Run(static_cast<Command>(chosen), false);
}

// ---------------------------------------------------------------- the clipboard

// Exactly the selection, CR LF as CR LF: what Windows programs expect.
// The clipboard is told that there is text and gets it when a program asks
// for it (WM_RENDERFORMAT), or when the window goes (WM_RENDERALLFORMATS):
// handing a long text to the system takes longer than the rest of the copy.
// Until then the view keeps the units as they were at the copy, whatever is
// typed meanwhile.
void TextView::Copy() {
  if (!document_.HasSelection()) return;
  std::u16string selected = document_.SelectedText();
  const OpenClipboardScope clipboard(window_);
  if (!clipboard.Open()) return;
  EmptyClipboard();  // a copy of ours before goes with WM_DESTROYCLIPBOARD
  copied_ = std::move(selected);
  // The answer is null for data to come whether or not it was taken.
  SetClipboardData(CF_UNICODETEXT, nullptr);
  if (IsClipboardFormatAvailable(CF_UNICODETEXT) == FALSE) copied_.reset();
}

// The last copy handed to the clipboard, which is open; without the memory
// for it the program that asked gets nothing, and a later one may.
void TextView::RenderCopy() noexcept {
  if (!copied_) return;
  HGLOBAL memory = GlobalText(*copied_);
  if (memory == nullptr) return;
  if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    // The clipboard takes the memory only when it succeeds.
    // cppcheck-suppress doubleFree
    GlobalFree(memory);
    return;
  }
  copied_.reset();  // the clipboard has it now
}

void TextView::Cut() {
  if (document_.ReadOnly() || !document_.HasSelection()) return;
  Copy();
  document_.DeleteSelection();
}

// Each LF and CR LF as CR LF, every other unit as it is (lone surrogates too).
void TextView::Paste() {
  if (document_.ReadOnly()) return;
  const OpenClipboardScope clipboard(window_);
  if (!clipboard.Open()) return;
  if (copied_ && GetClipboardOwner() == window_) {
    // Our own copy, not yet rendered: as a program reading it would get it,
    // up to its first NUL.
    const std::u16string_view own(*copied_);
    Pasted(own.substr(0, own.find(u'\0')));
    return;
  }
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return;
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (text == nullptr) return;
  struct Unlock {
    HANDLE Data;
    ~Unlock() { GlobalUnlock(Data); }
  } unlock{data};
  const std::size_t room = GlobalSize(data) / sizeof(wchar_t);
  const std::size_t length = static_cast<std::size_t>(std::find(text, text + room, L'\0') - text);
  Pasted(View(text, length));
}

void TextView::Pasted(std::u16string_view Text) {
  // A paste cut at the length limit beeps, as with the edit control.
  const std::u16string converted = FromClipboard(Text);
  const bool cut =
      document_.Fitting(converted, document_.SelectionEnd() - document_.SelectionStart(), false)
          .size() < converted.size();
  document_.InsertFromClipboard(Text);
  if (cut) MessageBeep(MB_OK);
}

// ---------------------------------------------------------------- lines

std::pair<std::ptrdiff_t, std::ptrdiff_t> TextView::LineAround(std::ptrdiff_t Pos) const {
  const std::ptrdiff_t start = layout_.LineStartFor(document_.ClampCaret(Pos));
  const Lines lines = layout_.LinesDown(start, 1);
  return {start, lines.empty() ? start : lines.front().End};
}

void TextView::SelectFromOutside(std::ptrdiff_t Anchor, std::ptrdiff_t Caret) {
  document_.Select(document_.ClampCaret(Anchor), document_.ClampCaret(Caret));
  affinity_ = Affinity::Next;
  preferredX_ = -1;
  ScrollToCaret();
  ReportSelection();
}

IRawElementProviderSimple* TextView::AutomationProvider() {
  if (automation_ == nullptr) automation_ = TextViewAutomation::Create(window_, *this);
  automation_->AddRef();
  return automation_;
}

std::ptrdiff_t TextView::PositionFor(POINT Client) {
  const Affinity side = affinity_;
  const std::ptrdiff_t pos = PositionAt(Client);
  affinity_ = side;
  return pos;
}

std::vector<RECT> TextView::LineRects(std::ptrdiff_t Start, std::ptrdiff_t End) {
  std::vector<RECT> rects;
  if (Start >= End || window_ == nullptr) return rects;
  RECT client{};
  GetClientRect(window_, &client);
  layout_.EnsureBelow(layouter_.ViewLines() + 1);
  const std::deque<Line>& lines = layout_.Kept();
  const TextBuffer& buffer = document_.Buffer();
  const std::ptrdiff_t size = document_.Size();
  double top = layouter_.TopMargin();
  for (std::size_t i = layout_.Top(); i < lines.size() && top < client.bottom; ++i) {
    const Line& line = lines[i];
    const double bottom = top + line.Height;
    // The line's units, with the line break that ends it.
    std::ptrdiff_t units_end = line.End;
    if (line.EndsParagraph && line.End < size) {
      units_end = buffer.ParagraphStart(buffer.ParagraphOf(line.Start) + 1);
    }
    if (line.Start >= End) break;
    if (Start < units_end) {
      const LaidOutPiece& piece = *line.Piece;
      const auto x_of = [&](std::ptrdiff_t Pos) {
        const std::ptrdiff_t at = std::clamp(Pos, line.Start, line.End);
        return piece.XOf(line.Index, IndexOf(piece, line.PieceStart, at)) + layouter_.Margin();
      };
      const double from = x_of(Start);
      const double to = x_of(End);
      const auto clip = [](double Value, LONG Low, LONG High) {
        return std::clamp(static_cast<LONG>(std::lround(Value)), Low, High);
      };
      rects.push_back(RECT{clip(std::min(from, to), 0, client.right), clip(top, 0, client.bottom),
                           clip(std::max(from, to), 0, client.right),
                           clip(bottom, 0, client.bottom)});
    }
    top = bottom;
  }
  return rects;
}

void TextView::ShowRange(std::ptrdiff_t Start, std::ptrdiff_t End, bool AlignToTop) {
  if (AlignToTop) {
    const std::ptrdiff_t pos = document_.ClampCaret(Start);
    layout_.ShowCaret(pos, Affinity::Next);
    const std::ptrdiff_t index = layout_.LineIndexOf(pos, Affinity::Next);
    // Its line on top, as far as the text's end lets it go.
    if (index >= 0) layout_.ScrollLines(index - static_cast<std::ptrdiff_t>(layout_.Top()));
  } else {
    // The line of the range's last unit at the bottom: the end of a line
    // that wraps is on that line; an end behind a line break starts the
    // next one, so the break's own line is taken.
    const std::ptrdiff_t pos = document_.ClampCaret(End);
    layout_.ShowCaret(pos, Affinity::Previous);
    layout_.EnsureAbove(layouter_.ViewLines());
    std::ptrdiff_t index = layout_.LineIndexOf(pos, Affinity::Previous);
    if (index > 0 && End > Start && layout_.Kept()[static_cast<std::size_t>(index)].Start == pos) {
      --index;
    }
    if (index >= 0) {
      layout_.SetTop(layout_.TopShowingAtBottom(static_cast<std::size_t>(index)));
      layout_.ScrollLines(0);
    }
  }
  UpdateScrollBar();
  Refresh();
  PlaceCaret();
}

void TextView::ReportSelection() {
  if (document_.Anchor() == reportedAnchor_ && document_.Caret() == reportedCaret_) return;
  reportedAnchor_ = document_.Anchor();
  reportedCaret_ = document_.Caret();
  if (automation_ != nullptr && uia::Functions::Get().ClientsAreListening()) {
    uia::Functions::Get().RaiseAutomationEvent(automation_, uia::kTextSelectionChangedEventId);
  }
}

// The lines as shown, from the start, one pass over the text laid out in
// pieces (the edit control counts its wrapped lines as well): Visit gets
// each line and its number until it answers true.
template <typename Visit>
void TextView::ForEachLine(Visit Visitor) const {
  constexpr std::ptrdiff_t kBatch = 256;
  const TextBuffer& buffer = document_.Buffer();
  std::ptrdiff_t number = 0;
  std::ptrdiff_t from = 0;
  for (;;) {
    const Lines lines = layout_.LinesDown(from, kBatch);
    for (const Line& line : lines) {
      if (Visitor(line, number)) return;
      ++number;
    }
    if (static_cast<std::ptrdiff_t>(lines.size()) < kBatch) return;
    const Line& last = lines.back();
    if (!last.EndsParagraph) {
      from = last.End;
      continue;
    }
    const std::ptrdiff_t next = buffer.ParagraphOf(last.Start) + 1;
    if (next >= buffer.ParagraphCount()) return;
    from = buffer.ParagraphStart(next);
  }
}

std::ptrdiff_t TextView::LineCount() const {
  std::ptrdiff_t count = 0;
  ForEachLine([&count](const Line& /*Shown*/, std::ptrdiff_t Number) {
    count = Number + 1;
    return false;
  });
  return std::max<std::ptrdiff_t>(1, count);
}

std::ptrdiff_t TextView::LineFromChar(std::ptrdiff_t Pos) const {
  std::ptrdiff_t found = 0;
  // The last line that starts at or before Pos: a line break belongs to
  // the line it ends, a soft break's position to the line after it.
  ForEachLine([Pos, &found](const Line& Shown, std::ptrdiff_t Number) {
    if (Shown.Start > Pos) return true;
    found = Number;
    return false;
  });
  return found;
}

std::ptrdiff_t TextView::LineIndex(std::ptrdiff_t Number) const {
  std::ptrdiff_t start = -1;
  ForEachLine([Number, &start](const Line& Shown, std::ptrdiff_t At) {
    if (At == Number) start = Shown.Start;
    return At >= Number;
  });
  return start;
}

}  // namespace textedit::win32
