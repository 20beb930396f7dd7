// The Win32 back end: the form is a window of our own class, the memo and the
// buttons are the system's EDIT and BUTTON controls. Wide API throughout; text
// crosses into the layer through the WTF-8 codec, so that every UTF-16 string
// of the edit control, lone surrogates included, survives a read and a write.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

// The layer's headers before windows.h, whose macros (DEFAULT_CHARSET) would
// clash with the layer's names.
#include "Backend.h"
#include "Forms.h"
#include "FromInteger.h"
#include "StdCtrls.h"
#include "Wtf8.h"

#include <windows.h>
// windows.h first.
#include <commctrl.h>

#ifdef KELTO_WIN32_TEXT_VIEW
#include <exception>
#include <new>

#include "TextView.h"
#endif

namespace forms::backend {
namespace {

constexpr wchar_t kFormClass[] = L"KeltoForm";
// Control ids start above IDOK and IDCANCEL, which the dialog manager sends
// for Enter and Escape when no button claims them.
constexpr int kFirstControlId = 100;

using win32::FromInteger;

std::wstring Wide(std::string_view utf8) {
  const std::u16string utf16 = Wtf8ToUtf16(utf8);
  return {utf16.begin(), utf16.end()};
}

std::string Utf8(std::wstring_view wide) {
  return Utf16ToWtf8(std::u16string(wide.begin(), wide.end()));
}

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

[[noreturn]] void ThrowLastError(const char* what) {
  throw Exception(std::string(what) + " fehlgeschlagen (Fehler " + std::to_string(GetLastError()) +
                  ")");
}

LPARAM AsLParam(const void* pointer) { return reinterpret_cast<LPARAM>(pointer); }

HFONT CreateFormFont(const TFont& font) {
  const std::wstring face = Wide(font.Name);
  LOGFONTW log{};
  log.lfHeight = font.Height;
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = DEFAULT_CHARSET;
  log.lfOutPrecision = OUT_DEFAULT_PRECIS;
  log.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  log.lfQuality = DEFAULT_QUALITY;
  log.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  face.copy(log.lfFaceName, LF_FACESIZE - 1);
  HFONT handle = CreateFontIndirectW(&log);
  if (handle == nullptr) ThrowLastError("CreateFontIndirect");
  return handle;
}

// Thin wrappers around the messages this back end sends, one each.

// WM_SETFONT
void SetFont(HWND window, HFONT font) {
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// EM_SETLIMITTEXT: 0 lifts the limit to the largest the control allows.
void SetLimitText(HWND edit, int limit) {
  SendMessageW(edit, EM_SETLIMITTEXT, static_cast<WPARAM>(limit), 0);
}

// WM_SETICON
void SetIcon(HWND window, WPARAM kind, HICON icon) {
  SendMessageW(window, WM_SETICON, kind, AsLParam(icon));
}

int SystemColor(TColor color) {
  switch (color) {
    case TColor::clBtnFace:
      return COLOR_BTNFACE;
    case TColor::clWindow:
      return COLOR_WINDOW;
    case TColor::clWindowText:
      return COLOR_WINDOWTEXT;
  }
  return COLOR_BTNFACE;
}

// A control of the form, a tab stop.
HWND CreateChild(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style,
                 DWORD ex_style, const Bounds& where, int id) {
  HWND handle = CreateWindowExW(
      ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, where.Left,
      where.Top, where.Width, where.Height, parent, FromInteger<HMENU>(id), Instance(), nullptr);
  if (handle == nullptr) ThrowLastError("CreateWindowEx");
  return handle;
}

class Win32MemoPeer final : public MemoPeer {
 public:
  Win32MemoPeer(const TMemo& memo, HWND parent, const Bounds& where, HFONT font, int id) {
    // Word wrap: no ES_AUTOHSCROLL, so the control breaks lines at its edge
    // (only on screen; the text never holds soft breaks).
    DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL | ES_WANTRETURN;
    if (memo.ReadOnly) style |= ES_READONLY;
    if (!memo.WordWrap) style |= ES_AUTOHSCROLL;
    if (memo.ScrollBars == TScrollStyle::ssVertical || memo.ScrollBars == TScrollStyle::ssBoth) {
      style |= WS_VSCROLL;
    }
    if (memo.ScrollBars == TScrollStyle::ssHorizontal || memo.ScrollBars == TScrollStyle::ssBoth) {
      style |= WS_HSCROLL;
    }
    edit_ = CreateChild(parent, L"EDIT", L"", style, WS_EX_CLIENTEDGE, where, id);
    SetFont(edit_, font);
    SetLimitText(edit_, memo.MaxLength);
    SetWindowSubclass(edit_, &Win32MemoPeer::EditProc, 0, memo.WantTabs ? 1 : 0);
  }
  ~Win32MemoPeer() override {
    RemoveWindowSubclass(edit_, &Win32MemoPeer::EditProc, 0);
    DestroyWindow(edit_);
  }
  Win32MemoPeer(const Win32MemoPeer&) = delete;
  Win32MemoPeer& operator=(const Win32MemoPeer&) = delete;

  HWND Handle() const { return edit_; }
  void SetFocus() override { ::SetFocus(edit_); }

  // The length first, then the text; what comes back is what the control
  // holds, CR LF line breaks included, never its soft breaks.
  std::string Text() const override { return Utf8(WideText()); }

  bool Holds(std::string_view utf8) const override {
    const std::wstring text = WideText();
    return DecodesTo(utf8, std::u16string(text.begin(), text.end()));
  }

  // The whole content at once. A control without the memory for the text
  // keeps its old one and says so: SetWindowText fails (Windows), or
  // EN_ERRSPACE arrives meanwhile (all that Wine's control says).
  void ReplaceText(std::string_view utf8) override {
    const std::wstring text = Wide(utf8);
    bool refused = false;
    refusal_ = &refused;
    const BOOL written = SetWindowTextW(edit_, text.c_str());
    refusal_ = nullptr;
    // Refused sets it while SetWindowTextW runs.
    // cppcheck-suppress knownConditionTrueFalse
    if (written == FALSE || refused) throw EOutOfMemory();
  }

  // The system's edit control keeps an undo of its own; there is no
  // command to group.
  void BeginCommand() override {}
  void EndCommand() override {}

  // EN_ERRSPACE, EN_MAXTEXT (WM_COMMAND to the form): the control did not
  // take all of a text. A write of ours fails; for the user's typing or
  // paste, the box says that memory ran out, or a beep that the text
  // reached its length limit.
  void Refused(WORD code) {
    if (refusal_ != nullptr) {
      *refusal_ = true;
    } else if (code == EN_ERRSPACE) {
      try {
        throw EOutOfMemory();
      } catch (...) {
        Application->HandleException();
      }
    } else {
      MessageBeep(MB_OK);
    }
  }

 private:
  // WM_GETTEXTLENGTH, WM_GETTEXT.
  std::wstring WideText() const {
    const int length = GetWindowTextLengthW(edit_);
    if (length <= 0) return {};
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(edit_, buffer.data(), length + 1);
    buffer.resize(static_cast<std::size_t>(copied < 0 ? 0 : copied));
    return buffer;
  }

  // WM_GETDLGCODE: the dialog manager in the message loop handles Tab
  // (focus, unless WantTabs) and Escape (nothing) here; Enter and everything
  // else go to the control, which inserts CR LF for Enter. No select-all
  // when tabbed into.
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR /*id*/, DWORD_PTR want_tabs) {
    if (message == WM_CHAR && wparam == '\t' && want_tabs != 0) return InsertTab(window);
    if (message != WM_GETDLGCODE) return DefSubclassProc(window, message, wparam, lparam);
    LRESULT code = DefSubclassProc(window, message, wparam, lparam) & ~DLGC_HASSETSEL;
    code = want_tabs != 0 ? code | DLGC_WANTTAB : code & ~DLGC_WANTTAB;
    // Escape would make the control close the window.
    const auto* pending = FromInteger<const MSG*>(lparam);
    if (pending != nullptr && pending->message == WM_KEYDOWN &&
        ((pending->wParam == VK_TAB && want_tabs == 0) || pending->wParam == VK_ESCAPE)) {
      code &= ~DLGC_WANTALLKEYS;
    }
    return code;
  }

  // WM_CHAR with a tab, for WantTabs: an edit control that the dialog
  // manager drives inserts none itself. EM_REPLACESEL keeps the length limit.
  static LRESULT InsertTab(HWND edit) {
    if ((GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) == 0) {
      SendMessageW(edit, EM_REPLACESEL, TRUE, AsLParam(L"\t"));
    }
    return 0;
  }

  HWND edit_ = nullptr;
  bool* refusal_ = nullptr;  // while a write of ours is under way
};

#ifdef KELTO_WIN32_TEXT_VIEW
// The memo as the text area of our own (textedit/win32): the core's
// document behind a window that answers the edit control's messages.
class Win32TextViewPeer final : public MemoPeer {
 public:
  Win32TextViewPeer(const TMemo& memo, HWND parent, const Bounds& where, HFONT font, int id,
                    COLORREF text_color) {
    DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL | ES_WANTRETURN;
    if (memo.ReadOnly) style |= ES_READONLY;
    if (memo.ScrollBars == TScrollStyle::ssVertical || memo.ScrollBars == TScrollStyle::ssBoth) {
      style |= WS_VSCROLL;
    }
    view_ = std::make_unique<textedit::win32::TextView>(
        parent, RECT{where.Left, where.Top, where.Left + where.Width, where.Top + where.Height}, id,
        style, font);
    view_->SetWantTabs(memo.WantTabs);
    view_->SetMaxLength(memo.MaxLength);
    view_->SetTextColor(text_color);
    // An error of the view's own handlers (typing, a paste) shows the box.
    view_->OnError = [](const std::exception_ptr& error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::bad_alloc&) {
        try {
          throw EOutOfMemory();
        } catch (...) {
          Application->HandleException();
        }
      } catch (...) {
        Application->HandleException();
      }
    };
  }

  HWND Handle() const { return view_->Handle(); }
  void SetFocus() override { ::SetFocus(view_->Handle()); }
  std::string Text() const override { return Utf16ToWtf8(view_->Text()); }
  bool Holds(std::string_view utf8) const override { return DecodesTo(utf8, view_->Text()); }
  // The whole content at once; without the memory for it the text, the
  // selection and the undo history stay as they were.
  void ReplaceText(std::string_view utf8) override {
    try {
      // Decoded straight into the text's storage: a block of its size (with
      // room behind it, reserved, for the edits to come), or for a command's
      // second write the text's own.
      view_->WriteText({static_cast<std::ptrdiff_t>(utf8.size()),  // never more units than bytes
                        [utf8] { return static_cast<std::ptrdiff_t>(LineBreaksAtMost(utf8)); },
                        [utf8](std::u16string& out) { AppendUtf16(utf8, out); }});
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
  }
  void BeginCommand() override { view_->BeginCommand(); }
  void EndCommand() override { view_->EndCommand(); }

 private:
  std::unique_ptr<textedit::win32::TextView> view_;
};
#endif

class Win32ButtonPeer final : public ButtonPeer {
 public:
  // Never BS_DEFPUSHBUTTON: neither button is the default one.
  Win32ButtonPeer(TButton& button, HWND parent, const Bounds& where, HFONT font, int id)
      : button_(button),
        push_(CreateChild(parent, L"BUTTON", Wide(button.Caption), BS_PUSHBUTTON, 0, where, id)) {
    SetFont(push_, font);
  }
  ~Win32ButtonPeer() override { DestroyWindow(push_); }
  Win32ButtonPeer(const Win32ButtonPeer&) = delete;
  Win32ButtonPeer& operator=(const Win32ButtonPeer&) = delete;

  HWND Handle() const { return push_; }
  void SetFocus() override { ::SetFocus(push_); }

  void Pressed() {
    Application->Dispatch([this] { button_.Click(); });
  }

 private:
  TButton& button_;
  HWND push_ = nullptr;
};

// The form's window. The window procedure finds its object through the
// pointer that CreateWindowEx passes on and WM_NCCREATE stores.
class Win32FormPeer final : public FormPeer {
 public:
  Win32FormPeer(TForm& form, const FormLayout& layout)
      : form_(form),
        font_(CreateFormFont(layout.Font)),
        color_(SystemColor(layout.Color)),
        text_color_(SystemColor(layout.Font.Color)) {
    const Bounds& at = layout.Window;
    HWND handle = CreateWindowExW(0, kFormClass, Wide(form.Caption).c_str(),
                                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, at.Left, at.Top, at.Width,
                                  at.Height, nullptr, nullptr, Instance(), this);
    if (handle == nullptr) {
      DeleteObject(font_);
      ThrowLastError("CreateWindowEx");
    }
    SetFont(window_, font_);
  }
  ~Win32FormPeer() override {
    if (window_ != nullptr) DestroyWindow(window_);
    DeleteObject(font_);
  }
  Win32FormPeer(const Win32FormPeer&) = delete;
  Win32FormPeer& operator=(const Win32FormPeer&) = delete;

  std::unique_ptr<MemoPeer> CreateMemo(TMemo& memo, const Bounds& where) override {
    const int id = next_id_++;
#ifdef KELTO_WIN32_TEXT_VIEW
    // The text area of our own wraps its lines; without word wrap the
    // memo stays the system's edit control.
    if (memo.WordWrap) {
      auto view = std::make_unique<Win32TextViewPeer>(memo, window_, Scrolled(where), font_, id,
                                                      GetSysColor(text_color_));
      AppendToTabOrder(view->Handle());
      return view;
    }
#endif
    auto peer = std::make_unique<Win32MemoPeer>(memo, window_, Scrolled(where), font_, id);
    AppendToTabOrder(peer->Handle());
    memos_[id] = peer.get();
    return peer;
  }
  std::unique_ptr<ButtonPeer> CreateButton(TButton& button, const Bounds& where) override {
    const int id = next_id_++;
    auto peer = std::make_unique<Win32ButtonPeer>(button, window_, Scrolled(where), font_, id);
    AppendToTabOrder(peer->Handle());
    buttons_[id] = peer.get();
    return peer;
  }

  void SetScrollRange(int width, int height) override {
    range_width_ = width;
    range_height_ = height;
    UpdateScrollBars();
  }

  void Show() override {
    ShowWindow(window_, ShowCommand());
    UpdateWindow(window_);
  }
  void SetFocus() override { SetForegroundWindow(window_); }

  static void RegisterWindowClass() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32FormPeer::WindowProc;
    window_class.hInstance = Instance();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    window_class.lpszClassName = kFormClass;
    window_class.hIcon = static_cast<HICON>(
        LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (RegisterClassExW(&window_class) == 0) ThrowLastError("RegisterClassEx");
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Win32FormPeer* self = nullptr;
    if (message == WM_NCCREATE) {
      self = static_cast<Win32FormPeer*>(FromInteger<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
      self = FromInteger<Win32FormPeer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->window_ = nullptr;
    }
    return self->HandleMessage(message, wparam, lparam);
  }

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_CREATE: {
        SetIcon(
            window_, ICON_BIG,
            FromInteger<HICON>(static_cast<std::intptr_t>(GetClassLongPtrW(window_, GCLP_HICON))));
        SetIcon(window_, ICON_SMALL,
                FromInteger<HICON>(
                    static_cast<std::intptr_t>(GetClassLongPtrW(window_, GCLP_HICONSM))));
        return 0;
      }
      case WM_ACTIVATE:
        OnActivate(LOWORD(wparam));
        return 0;
      case WM_ERASEBKGND:
        return EraseBackground(FromInteger<HDC>(static_cast<std::intptr_t>(wparam)));
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORSTATIC:  // sent instead by a read-only edit control
        return ControlColors(message, wparam, lparam);
      case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED) OnClicked(LOWORD(wparam));
        if (HIWORD(wparam) == EN_ERRSPACE || HIWORD(wparam) == EN_MAXTEXT) {
          OnRefused(LOWORD(wparam), HIWORD(wparam));
        }
        return 0;
      case DM_GETDEFID:
        return FocusedButtonId();
      case WM_SIZE:
        UpdateScrollBars();
        return 0;
      case WM_HSCROLL:
        OnScroll(SB_HORZ, LOWORD(wparam));
        return 0;
      case WM_VSCROLL:
        OnScroll(SB_VERT, LOWORD(wparam));
        return 0;
      case WM_CLOSE:
        // No question asked; the window goes when the application frees it.
        ShowWindow(window_, SW_HIDE);
        form_.NativeClosed();
        return 0;
      default:
        return DefWindowProcW(window_, message, wparam, lparam);
    }
  }

  // WM_ACTIVATE: the first activation puts the focus on the first control in
  // tab order; later ones give it back to where it was.
  void OnActivate(WORD how) {
    if (how == WA_INACTIVE) {
      HWND focus = GetFocus();
      if (focus != nullptr && IsChild(window_, focus)) last_focus_ = focus;
      return;
    }
    if (IsIconic(window_)) return;
    if (last_focus_ != nullptr && IsWindow(last_focus_)) {
      ::SetFocus(last_focus_);
    } else {
      form_.NativeActivated();
    }
  }

  // WM_ERASEBKGND: the form's colour behind the controls.
  LRESULT EraseBackground(HDC dc) const {
    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, GetSysColorBrush(color_));
    return 1;
  }

  // WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC: the text area's text in the font's
  // colour, on the background the system gives it.
  LRESULT ControlColors(UINT message, WPARAM wparam, LPARAM lparam) const {
    const LRESULT brush = DefWindowProcW(window_, message, wparam, lparam);
    SetTextColor(FromInteger<HDC>(static_cast<std::intptr_t>(wparam)), GetSysColor(text_color_));
    return brush;
  }

  // The dialog manager walks the children in Z order from one WS_TABSTOP to
  // the next, wrapping around at both ends.
  void AppendToTabOrder(HWND child) {
    SetWindowPos(child, last_in_tab_order_, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    last_in_tab_order_ = child;
  }

  // WM_COMMAND, BN_CLICKED: a click, Space, or Enter through DM_GETDEFID.
  void OnClicked(WORD id) {
    auto it = buttons_.find(id);
    if (it != buttons_.end()) it->second->Pressed();
  }

  // WM_COMMAND, EN_ERRSPACE or EN_MAXTEXT: a text area did not take a text.
  void OnRefused(WORD id, WORD code) {
    auto it = memos_.find(id);
    if (it != memos_.end()) it->second->Refused(code);
  }

  // DM_GETDEFID: the dialog manager asks for the default button when Enter
  // is pressed. There is none; the focused button stands in for it, so that
  // Enter presses the button that has the focus.
  LRESULT FocusedButtonId() const {
    HWND focus = GetFocus();
    for (const auto& [id, button] : buttons_) {
      if (button->Handle() == focus) return MAKELRESULT(id, DC_HASDEFID);
    }
    return 0;
  }

  // AutoScroll: a scroll bar shows while the client area is smaller than
  // the controls' extent in that direction; SetScrollInfo hides it when the
  // page covers the whole range.
  void UpdateScrollBars() {
    if (window_ == nullptr || range_width_ == 0) return;
    // Showing one bar narrows the other direction; two rounds settle it.
    for (int round = 0; round < 2; ++round) {
      RECT client{};
      GetClientRect(window_, &client);
      SetRange(SB_HORZ, range_width_, client.right);
      SetRange(SB_VERT, range_height_, client.bottom);
    }
  }

  void SetRange(int bar, int range, LONG page) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    info.nMax = range - 1;
    info.nPage = static_cast<UINT>(page < 0 ? 0 : page);
    SetScrollInfo(window_, bar, &info, TRUE);
    ScrollTo(bar, CurrentPosition(bar));
  }

  int CurrentPosition(int bar) const {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    GetScrollInfo(window_, bar, &info);
    return info.nPos;
  }

  void OnScroll(int bar, WORD request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(window_, bar, &info);
    const int line = 8;
    const int page = static_cast<int>(info.nPage);
    int target = info.nPos;
    switch (request) {
      case SB_LINELEFT:  // == SB_LINEUP
        target -= line;
        break;
      case SB_LINERIGHT:  // == SB_LINEDOWN
        target += line;
        break;
      case SB_PAGELEFT:
        target -= page;
        break;
      case SB_PAGERIGHT:
        target += page;
        break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION:
        target = info.nTrackPos;
        break;
      case SB_LEFT:
        target = info.nMin;
        break;
      case SB_RIGHT:
        target = info.nMax;
        break;
      default:
        return;
    }
    info.fMask = SIF_POS;
    info.nPos = target;
    SetScrollInfo(window_, bar, &info, TRUE);
    ScrollTo(bar, CurrentPosition(bar));
  }

  // Moves the children so that the client area shows the range from
  // position on; the scroll bar has clamped the position already.
  void ScrollTo(int bar, int position) {
    int& current = bar == SB_HORZ ? scroll_x_ : scroll_y_;
    const int delta = current - position;
    if (delta == 0) return;
    current = position;
    ScrollWindowEx(window_, bar == SB_HORZ ? delta : 0, bar == SB_VERT ? delta : 0, nullptr,
                   nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
  }

  Bounds Scrolled(Bounds where) const {
    where.Left -= scroll_x_;
    where.Top -= scroll_y_;
    return where;
  }

  int ShowCommand() {
    // The start-up request of whoever started the program (a shortcut set
    // to "maximized", say) is honoured the first time the window shows.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (!shown_once_ && (startup.dwFlags & STARTF_USESHOWWINDOW) != 0) {
      switch (startup.wShowWindow) {
        case SW_SHOWMAXIMIZED:
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
          shown_once_ = true;
          return startup.wShowWindow;
        default:
          break;
      }
    }
    shown_once_ = true;
    return SW_SHOWNORMAL;
  }

  TForm& form_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  int color_;
  int text_color_;
  HWND last_in_tab_order_ = HWND_TOP;
  HWND last_focus_ = nullptr;
  std::map<int, Win32ButtonPeer*> buttons_;
  std::map<int, Win32MemoPeer*> memos_;
  int next_id_ = kFirstControlId;
  int range_width_ = 0;
  int range_height_ = 0;
  int scroll_x_ = 0;
  int scroll_y_ = 0;
  bool shown_once_ = false;
};

class Win32Platform final : public Platform {
 public:
  Win32Platform() {
    // Version 6 of the common controls (visual styles) through the manifest.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    Win32FormPeer::RegisterWindowClass();
  }
  ~Win32Platform() override { UnregisterClassW(kFormClass, Instance()); }
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  std::string FormResource(const std::string& name) override {
    const std::wstring wide_name = Wide(name);
    HRSRC found = FindResourceW(nullptr, wide_name.c_str(), RT_RCDATA);
    HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(nullptr, found);
    const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
    if (data == nullptr)
      throw Exception("Dem Programm fehlt die Formularressource \"" + name + "\".");
    return {static_cast<const char*>(data), SizeofResource(nullptr, found)};
  }

  int ScreenPixelsPerInch() override {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
  }

  // The cell height of "0", which for one line is the font's tmHeight.
  int TextHeight(const TFont& font) override {
    HFONT handle = CreateFormFont(font);
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, handle);
    SIZE size{};
    GetTextExtentPoint32W(screen, L"0", 1, &size);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    DeleteObject(handle);
    return size.cy;
  }

  std::unique_ptr<FormPeer> CreateForm(TForm& form, const FormLayout& layout) override {
    return std::make_unique<Win32FormPeer>(form, layout);
  }

  void Run() override {
    MSG message{};
    while (!terminated_ && GetMessageW(&message, nullptr, 0, 0) > 0) Handle(message);
  }

  void Terminate() override {
    if (!terminated_) PostQuitMessage(0);
    terminated_ = true;
  }

  void ProcessMessages() override {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        terminated_ = true;
        break;
      }
      Handle(message);
    }
  }

  void ShowError(const std::string& caption, const std::string& text) override {
    MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(caption).c_str(), MB_ICONERROR | MB_OK);
  }

 private:
  // Keyboard navigation of our forms goes through the dialog manager: Tab
  // and Shift+Tab, Enter on a focused button, Space.
  static void Handle(MSG& message) {
    HWND root = message.hwnd == nullptr ? nullptr : GetAncestor(message.hwnd, GA_ROOT);
    if (root != nullptr && IsFormWindow(root) && IsDialogMessageW(root, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  static bool IsFormWindow(HWND window) {
    wchar_t name[16] = {};
    return GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == kFormClass;
  }

  bool terminated_ = false;
};

}  // namespace

std::unique_ptr<Platform> CreatePlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace forms::backend
