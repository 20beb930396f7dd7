// The Windows window's text area against the system's multi-line edit
// control, side by side in one run, under Wine or Windows, with one line of
// Kelto-Text: each window command from the click to the painted window, a
// typed character at the end and in the middle, Ctrl+End, Page Down, a jump
// of the scroll bar's thumb, select all and copy. Medians of five runs.
// "View" is the text area of our own (textedit/win32) in a window of the
// form's size, "Form" the window as the program builds it, "Edit" the
// system's edit control of the same size, styles and font (word wrap on,
// as the memo has it). The first two are read and written through the
// text area's peer's ways, the edit control the way the layer did it (the
// whole text through the WTF-8 codec, a write skipped when it equals the
// content, the same two passes of the command, here one undo step).
//
// The edit control lays out a wrapped paragraph whole, and a write of one
// line is quadratic in its length under Wine (40 s at 256 KiB, minutes at
// 1 MiB): once a run of a figure has taken longer than the budget, that
// figure stops at the runs it has, and the table says how many.
//
// Run by hand, from the win32 build:
//   cmake/wine-run.sh build/win32/wine-bench build/win32/bench/kelto_window_bench.exe
//       [--sides view|form,edit] [--sizes 256,1024,16384] [--runs 5] [--budget 30]
// (sizes in KiB; the edit control is left out at 16 MiB unless asked for by
// --edit-large), or one side and size with its peak memory beyond the empty
// window:
//   ... kelto_window_bench.exe --peak view|form|edit SIZE_KIB
// or the text area's layout alone: 1 MiB as one paragraph, laid out from
// line starts in pieces of 2 to 8 KiB, per line, and 40 lines painted (and
// the same text as short lines, each laid out as a paragraph of its own):
//   ... kelto_window_bench.exe --layout

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The layer's headers before windows.h, whose macros clash with its names.
#include "Backend.h"
#include "FormReader.h"
#include "FromInteger.h"
#include "TextView.h"
#include "UniscribeLayout.h"
#include "Unit1.h"
#include "Wtf8.h"
#include "form_font.h"
#include "kelto_text.h"
#include "sample_text.h"

#include <windows.h>
// windows.h first.
#include <psapi.h>

#include <random>

namespace {

using forms::win32::FromInteger;

using kelto::bench::Lines;

std::wstring Wide(std::string_view utf8) {
  const std::u16string utf16 = forms::Wtf8ToUtf16(utf8);
  return {utf16.begin(), utf16.end()};
}

std::wstring WideText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t{};
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

// Everything queued, then the window painted: the end of each timed step.
void Paint(HWND top) {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  RedrawWindow(top, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
}

// A key as the text area gets it from the message loop, with Ctrl held
// where asked: the key state that GetKeyState reads is set around it.
void Key(HWND editor, WORD key, bool control = false) {
  BYTE state[256] = {};
  GetKeyboardState(state);
  const BYTE saved = state[VK_CONTROL];
  if (control) {
    state[VK_CONTROL] = 0x80;
    SetKeyboardState(state);
  }
  SendMessageW(editor, WM_KEYDOWN, key, 1);
  MSG message{};
  // A character key's WM_CHAR, as TranslateMessage makes it.
  if (!control && key >= 'A' && key <= 'Z') {
    SendMessageW(editor, WM_CHAR, static_cast<WPARAM>(key - 'A' + 'a'), 1);
  }
  SendMessageW(editor, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001U));
  while (PeekMessageW(&message, editor, WM_CHAR, WM_CHAR, PM_REMOVE)) DispatchMessageW(&message);
  if (control) {
    state[VK_CONTROL] = saved;
    SetKeyboardState(state);
  }
}

// The two sides share one interface: the layer's read and write, the
// commands, the keys and the scroll bar.
class Side {
 public:
  Side() = default;
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;
  virtual ~Side() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void Command(int button) = 0;
  virtual HWND Editor() const = 0;
  virtual HWND Window() const = 0;
};

BOOL CALLBACK FindForm(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  if (GetClassNameW(window, name, 16) == 0 || std::wstring_view(name) != L"KeltoForm") return TRUE;
  *FromInteger<HWND*>(found) = window;
  return FALSE;
}

struct Children {
  HWND memo = nullptr;
  std::vector<HWND> buttons;
};

BOOL CALLBACK FindChild(HWND child, LPARAM found_param) {
  auto& found = *FromInteger<Children*>(found_param);
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  if (_wcsicmp(name, L"Button") == 0) {
    found.buttons.push_back(child);
  } else if (found.memo == nullptr) {
    found.memo = child;  // the one other control: the text area
  }
  return TRUE;
}

// The window as the program builds it.
class FormSide final : public Side {
 public:
  FormSide() : form_(std::make_unique<TForm1>(Application)) {
    forms::ReadForm(*form_, Application->Platform().FormResource("TFORM1"));
    form_->CreateHandle();
    form_->Show();
    EnumThreadWindows(GetCurrentThreadId(), &FindForm, reinterpret_cast<LPARAM>(&window_));
    if (window_ == nullptr) throw std::runtime_error("no window");
    EnumChildWindows(window_, &FindChild, reinterpret_cast<LPARAM>(&children_));
    if (children_.memo == nullptr || children_.buttons.size() != 2) {
      throw std::runtime_error("no text area or buttons");
    }
    // Button1 is the left one.
    RECT a{}, b{};
    GetWindowRect(children_.buttons[0], &a);
    GetWindowRect(children_.buttons[1], &b);
    if (a.left > b.left) std::swap(children_.buttons[0], children_.buttons[1]);
    Paint(window_);
  }
  std::string Text() const override { return form_->Memo1->Text(); }
  void SetText(const std::string& text) override { form_->Memo1->SetText(text); }
  void Command(int button) override {
    // A click, as the button reports it to the form.
    HWND push = children_.buttons[button == 1 ? 0 : 1];
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(push), BN_CLICKED),
                 reinterpret_cast<LPARAM>(push));
  }
  HWND Editor() const override { return children_.memo; }
  HWND Window() const override { return window_; }

 private:
  std::unique_ptr<TForm1> form_;
  HWND window_ = nullptr;
  Children children_;
};

constexpr wchar_t kEditHost[] = L"KeltoBenchEditHost";

// A top-level window of the form's size for a text area alone.
HWND CreateHost(const wchar_t* title) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = kEditHost;
  RegisterClassExW(&window_class);
  HWND window =
      CreateWindowExW(0, kEditHost, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 269, 196, 793,
                      593, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) throw std::runtime_error("no window");
  return window;
}

using kelto::test::FormFont;

// The text area of our own, written as its peer writes: the new text
// decoded straight into the text's storage, a write skipped when it equals
// the content, a command's writes one undo step.
class ViewSide final : public Side {
 public:
  ViewSide() : window_(CreateHost(L"View")), font_(FormFont()) {
    view_ = std::make_unique<textedit::win32::TextView>(
        window_, RECT{0, 0, 785, 441}, 100,
        static_cast<DWORD>(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL), font_);
    ShowWindow(window_, SW_SHOWNORMAL);
    Paint(window_);
  }
  ~ViewSide() override {
    view_.reset();
    DestroyWindow(window_);
    DeleteObject(font_);
  }
  ViewSide(const ViewSide&) = delete;
  ViewSide& operator=(const ViewSide&) = delete;

  std::string Text() const override { return forms::Utf16ToWtf8(view_->Text()); }
  void SetText(const std::string& text) override {
    if (forms::DecodesTo(text, view_->Text())) return;
    view_->WriteText(
        {static_cast<std::ptrdiff_t>(text.size()),
         [&text] { return static_cast<std::ptrdiff_t>(forms::LineBreaksAtMost(text)); },
         [&text](std::u16string& out) { forms::AppendUtf16(text, out); }});
  }
  void Command(int button) override {
    view_->BeginCommand();
    struct End {
      textedit::win32::TextView& View;
      ~End() { View.EndCommand(); }
    } end{*view_};
    // As the handlers do it.
    if (button == 2) {
      const std::string lines = kelto::KeltoTextToText(Text());
      SetText(lines);
      return;
    }
    {
      const std::optional<std::string> escaped = kelto::EscapeMarkersUnlessRefused(Text());
      if (!escaped) return;
      SetText(*escaped);
    }
    const std::string joined = kelto::JoinLines(Text());
    SetText(joined);
  }
  HWND Editor() const override { return view_->Handle(); }
  HWND Window() const override { return window_; }

 private:
  HWND window_;
  HFONT font_;
  std::unique_ptr<textedit::win32::TextView> view_;
};

// The system's edit control, read and written as the window did before it
// had a text area of its own.
class EditSide final : public Side {
 public:
  EditSide() : window_(CreateHost(L"Edit")), font_(FormFont()) {
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE |
                                ES_AUTOVSCROLL | ES_NOHIDESEL | ES_WANTRETURN,
                            0, 0, 785, 441, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (edit_ == nullptr) throw std::runtime_error("no edit control");
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
    ShowWindow(window_, SW_SHOWNORMAL);
    Paint(window_);
  }
  ~EditSide() override {
    DestroyWindow(window_);
    DeleteObject(font_);
  }
  EditSide(const EditSide&) = delete;
  EditSide& operator=(const EditSide&) = delete;

  std::string Text() const override {
    const std::wstring text = WideText(edit_);
    return forms::Utf16ToWtf8(std::u16string(text.begin(), text.end()));
  }
  void SetText(const std::string& text) override {
    if (Text() == text) return;
    SetWindowTextW(edit_, Wide(text).c_str());
  }
  void Command(int button) override {
    if (button == 2) {
      SetText(kelto::KeltoTextToText(Text()));
      return;
    }
    if (kelto::HasEscapedMarker(Text())) return;
    SetText(kelto::EscapeMarkers(Text()));
    SetText(kelto::JoinLines(Text()));
  }
  HWND Editor() const override { return edit_; }
  HWND Window() const override { return window_; }

 private:
  HWND window_;
  HFONT font_;
  HWND edit_ = nullptr;
};

// The side measured is shown and has the focus; the other one is hidden,
// so that its caret does not blink meanwhile.
void Focus(const Side& side, const Side* other) {
  if (other != nullptr) ShowWindow(other->Window(), SW_HIDE);
  ShowWindow(side.Window(), SW_SHOWNORMAL);
  SetForegroundWindow(side.Window());
  SetFocus(side.Editor());
  Paint(side.Window());
}

std::size_t Length(HWND editor) { return static_cast<std::size_t>(GetWindowTextLengthW(editor)); }

void Select(HWND editor, std::size_t from, std::size_t to) {
  SendMessageW(editor, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
}

struct Figure {
  std::string name;
  std::vector<double> seconds;
};

double Timed(const std::function<void()>& step) {
  const double start = Now();
  step();
  return Now() - start;
}

class Runner {
 public:
  Runner(int runs, double budget) : runs_(runs), budget_(budget) {}

  // Whether a figure has its runs, or its last run took longer than the budget.
  bool Done(const Figure& figure) const {
    return static_cast<int>(figure.seconds.size()) >= runs_ ||
           (!figure.seconds.empty() && figure.seconds.back() > budget_);
  }

  // Runs Step until Done (Prepare before each, untimed).
  Figure Measure(const std::string& name, const std::function<void()>& prepare,
                 const std::function<void()>& step) const {
    Figure figure{name, {}};
    while (!Done(figure)) {
      prepare();
      figure.seconds.push_back(Timed(step));
    }
    return figure;
  }

 private:
  int runs_;
  double budget_;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string Duration(double seconds) {
  char text[32];
  if (seconds >= 1) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  } else if (seconds >= 0.01) {
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  }
  return text;
}

// All figures of one side and size, on the one line of Kelto-Text. The two
// commands alternate, so that each leaves the text that the other takes:
// "Kelto-Text zu Text konvertieren" on the line gives the lines, and "Text
// zu Kelto-Text konvertieren" on them the line again.
std::vector<Figure> Figures(Side& side, Side* other, std::size_t size, const Runner& runner) {
  const std::string lines = Lines(size);
  const std::string line = kelto::TextToKeltoText(lines);
  Focus(side, other);
  HWND editor = side.Editor();
  HWND top = side.Window();
  side.SetText(line);
  Paint(top);
  std::vector<Figure> out;
  const auto at_start = [editor, top] {
    Select(editor, 0, 0);
    SendMessageW(editor, WM_VSCROLL, SB_TOP, 0);
    Paint(top);
  };
  out.push_back(runner.Measure(
      "a typed character at the end",
      [editor, top] {
        Select(editor, Length(editor), Length(editor));
        Paint(top);
      },
      [editor, top] {
        Key(editor, 'X');
        Paint(top);
      }));
  out.push_back(runner.Measure(
      "a typed character in the middle",
      [editor, top] {
        Select(editor, Length(editor) / 2, Length(editor) / 2);
        Paint(top);
      },
      [editor, top] {
        Key(editor, 'X');
        Paint(top);
      }));
  out.push_back(runner.Measure("Ctrl+End", at_start, [editor, top] {
    Key(editor, VK_END, true);
    Paint(top);
  }));
  out.push_back(runner.Measure("Page Down", at_start, [editor, top] {
    Key(editor, VK_NEXT);
    Paint(top);
  }));
  // A drag of the thumb to the middle: the bar's tracking draws the thumb
  // there and reports its place (outside a drag the bar's track position is
  // its position, so it is set and drawn here), then the drag's messages.
  out.push_back(runner.Measure("the scroll bar's thumb to the middle", at_start, [editor, top] {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(editor, SB_VERT, &info);
    const int middle = (info.nMax - info.nMin - static_cast<int>(info.nPage) + 1) / 2;
    info.fMask = SIF_POS;
    info.nPos = middle;
    SetScrollInfo(editor, SB_VERT, &info, TRUE);
    SendMessageW(editor, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, middle & 0xFFFF), 0);
    SendMessageW(editor, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, middle & 0xFFFF), 0);
    SendMessageW(editor, WM_VSCROLL, SB_ENDSCROLL, 0);
    Paint(top);
  }));
  out.push_back(runner.Measure("select all and copy", at_start, [editor, top] {
    Key(editor, 'A', true);
    Key(editor, 'C', true);
    Paint(top);
  }));
  // Back to the line itself (the typed characters go), then the commands.
  side.SetText(line);
  Paint(top);
  Figure to_text{"\"Kelto-Text zu Text konvertieren\"", {}};
  Figure to_kelto{"\"Text zu Kelto-Text konvertieren\"", {}};
  while (!runner.Done(to_text)) {
    to_text.seconds.push_back(Timed([&side, top] {
      side.Command(2);
      Paint(top);
    }));
    if (runner.Done(to_kelto)) break;
    to_kelto.seconds.push_back(Timed([&side, top] {
      side.Command(1);
      Paint(top);
    }));
    if (side.Text() != line) throw std::runtime_error("the commands did not give back the line");
  }
  out.insert(out.begin(), {to_kelto, to_text});
  return out;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    if (comma > from) out.push_back(list.substr(from, comma - from));
    from = comma + 1;
  }
  return out;
}

std::size_t PeakBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize;
}

// The peak working set beyond the empty window: the text set, both
// commands, a typed character, select all and copy. The benchmark's own
// copy of the text goes once it is set, so that from then on the text
// lives only in the window, as in the program.
int Peak(Side& side, std::size_t size) {
  Focus(side, nullptr);
  const std::size_t before = PeakBytes();
  std::size_t line_size = 0;
  {
    const std::string line = kelto::TextToKeltoText(Lines(size));
    line_size = line.size();
    side.SetText(line);
  }
  Paint(side.Window());
  side.Command(2);
  Paint(side.Window());
  side.Command(1);
  Paint(side.Window());
  Key(side.Editor(), VK_END, true);
  Key(side.Editor(), 'X');
  Key(side.Editor(), 'A', true);
  Key(side.Editor(), 'C', true);
  Paint(side.Window());
  const std::size_t after = PeakBytes();
  std::printf("peak beyond the empty window: %.1f MiB for %.1f MiB of Kelto-Text\n",
              static_cast<double>(after - before) / (1 << 20),
              static_cast<double>(line_size) / (1 << 20));
  return 0;
}

// Room for 40 lines in a bitmap of the screen's format, and the colours of
// a selection.
class LinesBitmap {
 public:
  explicit LinesBitmap(HDC Screen)
      : dc_(CreateCompatibleDC(Screen)),
        bitmap_(CreateCompatibleBitmap(Screen, kClip.right, kClip.bottom)),
        old_(SelectObject(dc_, bitmap_)) {
    colors_.Highlight = GetSysColor(COLOR_HIGHLIGHT);
    colors_.HighlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  }
  ~LinesBitmap() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  LinesBitmap(const LinesBitmap&) = delete;
  LinesBitmap& operator=(const LinesBitmap&) = delete;

  HDC Dc() const { return dc_; }
  static const RECT& Clip() { return kClip; }
  const textedit::win32::UniscribePiece::Colors& Colors() const { return colors_; }
  void Clear() const { FillRect(dc_, &kClip, GetSysColorBrush(COLOR_WINDOW)); }

 private:
  static constexpr RECT kClip{0, 0, 800, 40 * 16};
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  textedit::win32::UniscribePiece::Colors colors_;
};

// The text area's layout on one paragraph of Size units: from each line
// start a piece of 2 to 8 KiB, its lines but the last kept (it may be cut
// short), as the view lays out a long line; then 40 lines painted.
void LayoutFigures(const char* name, const std::u16string& text, HDC screen, HFONT font) {
  using textedit::win32::FontChain;
  using textedit::win32::UniscribeLayouter;
  using textedit::win32::UniscribePiece;
  const auto fonts = std::make_shared<FontChain>(font);
  const UniscribeLayouter layouter(fonts, 760);
  const std::u16string_view all(text);
  std::vector<double> per_line;
  std::vector<double> paint;
  for (int run = 0; run < 5; ++run) {
    std::mt19937 random(static_cast<unsigned>(run));
    std::uniform_int_distribution<std::size_t> size(2048, 8192);
    std::size_t from = 0;
    std::size_t lines = 0;
    std::shared_ptr<const UniscribePiece> shown;
    const double took = Timed([&] {
      while (from < all.size()) {
        const std::size_t length = std::min(all.size() - from, size(random));
        const auto piece = layouter.LayOut(all.substr(from, length), all.substr(0, 256));
        if (!shown) shown = piece;
        const bool last = from + length == all.size();
        const int kept = last ? piece->LineCount() : std::max(1, piece->LineCount() - 1);
        lines += static_cast<std::size_t>(kept);
        if (last) break;
        from += static_cast<std::size_t>(piece->LineStart(kept - 1) + piece->LineLength(kept - 1));
      }
    });
    per_line.push_back(took / static_cast<double>(lines));
    // 40 lines painted, a selection among them.
    const LinesBitmap target(screen);
    paint.push_back(
        Timed([&] {
          target.Clear();
          shown->Draw(target.Dc(), POINT{0, 0}, 100, 400, LinesBitmap::Clip(), target.Colors());
          GdiFlush();
        }) *
        40.0 / std::min(40, shown->LineCount()));
  }
  std::printf("| %s | %.0f us | %.2f ms |\n", name, Median(per_line) * 1e6, Median(paint) * 1e3);
}

// The same for a text of short lines, each its own paragraph and piece
// (as after "Kelto-Text zu Text konvertieren"): per line, and 40 painted.
void ShortLineFigures(const char* name, const std::u16string& text, HDC screen, HFONT font) {
  using textedit::win32::FontChain;
  using textedit::win32::UniscribeLayouter;
  using textedit::win32::UniscribePiece;
  const auto fonts = std::make_shared<FontChain>(font);
  const UniscribeLayouter layouter(fonts, 760);
  std::vector<std::u16string_view> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = std::min(text.find(u"\r\n", from), text.size());
    lines.push_back(std::u16string_view(text).substr(from, end - from));
    from = end + 2;
  }
  std::vector<double> per_line;
  std::vector<double> paint;
  std::vector<std::shared_ptr<const UniscribePiece>> shown(40);
  for (int run = 0; run < 5; ++run) {
    per_line.push_back(Timed([&] {
                         for (std::size_t i = 0; i < lines.size(); ++i) {
                           auto piece = layouter.LayOut(lines[i], lines[i]);
                           if (i < shown.size()) shown[i] = std::move(piece);
                         }
                       }) /
                       static_cast<double>(lines.size()));
    const LinesBitmap target(screen);
    paint.push_back(Timed([&] {
      target.Clear();
      int top = 0;
      for (const auto& piece : shown) {
        piece->Draw(target.Dc(), POINT{0, top}, 0, 0, LinesBitmap::Clip(), target.Colors());
        top += piece->LineHeight(0);
      }
      GdiFlush();
    }));
  }
  std::printf("| %s | %.1f us | %.2f ms |\n", name, Median(per_line) * 1e6, Median(paint) * 1e3);
}

int Layout() {
  LOGFONTW log{};
  log.lfHeight = -11;
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = DEFAULT_CHARSET;
  std::wstring(L"MS Sans Serif").copy(log.lfFaceName, LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&log);
  HDC screen = GetDC(nullptr);
  const std::string prose = kelto::TextToKeltoText(Lines(1 << 20));
  const std::u16string kelto = forms::Wtf8ToUtf16(prose);
  // The same with a Hebrew word now and then: items that need shaping.
  std::u16string shaped;
  for (std::size_t i = 0; i < kelto.size(); ++i) {
    shaped += kelto[i];
    if (kelto[i] == u' ' && i % 97 == 0) shaped += u"\u05E9\u05DC\u05D5\u05DD ";
  }
  std::printf(
      "1 MiB as one paragraph, medians of 5\n| | a line laid out | 40 lines painted |\n"
      "|---|---|---|\n");
  LayoutFigures("Kelto-Text (GDI's widths)", kelto, screen, font);
  LayoutFigures("with shaped items (Uniscribe)", shaped, screen, font);
  ShortLineFigures("the same as lines, each a paragraph", forms::Wtf8ToUtf16(Lines(1 << 20)),
                   screen, font);
  ReleaseDC(nullptr, screen);
  DeleteObject(font);
  return 0;
}

std::unique_ptr<Side> MakeSide(const std::string& name) {
  if (name == "edit") return std::make_unique<EditSide>();
  if (name == "form") return std::make_unique<FormSide>();
  return std::make_unique<ViewSide>();
}

int Run(int argc, char** argv) {
  std::vector<std::string> sides = {"view", "edit"};
  std::vector<std::size_t> sizes = {256, 1024, 16384};
  bool edit_large = false;
  int runs = 5;
  double budget = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--peak" && i + 2 < argc) {
      const std::string which = argv[i + 1];
      const std::size_t size = std::stoul(argv[i + 2]) << 10;
      return Peak(*MakeSide(which), size);
    }
    if (arg == "--layout") return Layout();
    if (arg == "--sides" && has_value) {
      sides = Split(argv[++i]);
    } else if (arg == "--sizes" && has_value) {
      sizes.clear();
      const std::vector<std::string> list = Split(argv[++i]);
      std::transform(list.begin(), list.end(), std::back_inserter(sizes),
                     [](const std::string& s) { return std::stoul(s); });
    } else if (arg == "--runs" && has_value) {
      runs = std::max(1, std::stoi(argv[++i]));
    } else if (arg == "--budget" && has_value) {
      budget = std::stod(argv[++i]);
    } else if (arg == "--edit-large") {
      edit_large = true;
    } else {
      std::fprintf(stderr,
                   "usage: kelto_window_bench [--sides view|form,edit] [--sizes KIB,...] "
                   "[--runs N] [--budget SECONDS] [--edit-large] | --peak view|form|edit KIB | "
                   "--layout\n");
      return 2;
    }
  }
  // The text area first, then the edit control.
  std::unique_ptr<Side> view;
  std::unique_ptr<Side> edit;
  for (const std::string& name : sides) {
    (name == "edit" ? edit : view) = MakeSide(name);
  }
  const Runner runner(runs, budget);
  for (const std::size_t kib : sizes) {
    std::vector<Figure> of_view;
    std::vector<Figure> of_edit;
    if (view) of_view = Figures(*view, edit.get(), kib << 10, runner);
    if (edit && (kib < 16384 || edit_large))
      of_edit = Figures(*edit, view.get(), kib << 10, runner);
    std::printf("\n%zu KiB of Kelto-Text, medians (runs)\n", kib);
    std::printf("| | view | edit control | x |\n|---|---|---|---|\n");
    const std::size_t rows = std::max(of_view.size(), of_edit.size());
    for (std::size_t row = 0; row < rows; ++row) {
      const Figure* v = row < of_view.size() ? &of_view[row] : nullptr;
      const Figure* e = row < of_edit.size() ? &of_edit[row] : nullptr;
      const std::string& name = row < of_view.size() ? of_view[row].name : of_edit[row].name;
      std::string view_cell = "-";
      std::string edit_cell = "-";
      std::string ratio = "-";
      if (v != nullptr) {
        view_cell = Duration(Median(v->seconds)) + " (" + std::to_string(v->seconds.size()) + ")";
      }
      if (e != nullptr) {
        edit_cell = Duration(Median(e->seconds)) + " (" + std::to_string(e->seconds.size()) + ")";
      }
      if (v != nullptr && e != nullptr && Median(v->seconds) > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", Median(e->seconds) / Median(v->seconds));
        ratio = text;
      }
      std::printf("| %s | %s | %s | %s |\n", name.c_str(), view_cell.c_str(), edit_cell.c_str(),
                  ratio.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Application->Initialize();
  Application->Title = "Kelto Textkonverter";
  int result = 0;
  try {
    result = Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kelto_window_bench: %s\n", error.what());
    result = 1;
  }
  Application->Finalize();
  return result;
}
