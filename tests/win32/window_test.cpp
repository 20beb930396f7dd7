// Drives KeltoTextkonverter.exe from outside, as a user or a screen reader
// would: finds its window by title, checks layout, captions, styles and tab
// order through the Win32 API, converts text with the buttons (by message
// and from the keyboard), and closes it.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring g_program;  // path of KeltoTextkonverter.exe, from the command line

constexpr wchar_t kTitle[] = L"Kelto Textkonverter";

std::wstring TextOf(HWND window) {
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                   reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

void SetTextOf(HWND window, const std::wstring& text) {
  SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

RECT ClientRectOf(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

LONG_PTR StyleOf(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }

std::pair<DWORD, DWORD> Selection(HWND edit) {
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

void Key(WORD key, bool shift = false) {
  std::vector<INPUT> inputs;
  const auto add = [&inputs](WORD vk, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  if (shift) add(VK_SHIFT, 0);
  add(key, 0);
  add(key, KEYEVENTF_KEYUP);
  if (shift) add(VK_SHIFT, KEYEVENTF_KEYUP);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

template <class T, class Read>
T Awaited(const T& expected, Read read) {
  T value = read();
  for (int i = 0; i < 250 && value != expected; ++i) {
    Sleep(20);
    value = read();
  }
  return value;
}

// The running program with its window and controls.
class Program {
 public:
  explicit Program(int show = -1) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (show >= 0) {
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = static_cast<WORD>(show);
    }
    std::wstring command = L"\"" + g_program + L"\"";
    if (!CreateProcessW(g_program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
      ADD_FAILURE() << "cannot start the program, error " << GetLastError();
      return;
    }
    WaitForInputIdle(process_.hProcess, 10000);
    for (int i = 0; i < 200 && window == nullptr; ++i) {
      EnumWindows(&Program::Found, reinterpret_cast<LPARAM>(this));
      if (window == nullptr) Sleep(50);
    }
    if (window == nullptr) {
      ADD_FAILURE() << "no window titled \"Kelto Textkonverter\"";
      return;
    }
    // The children in Z order, which is the tab order.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      children.push_back(child);
    }
    if (children.size() == 3) {
      memo = children[0];
      button1 = children[1];
      button2 = children[2];
    }
    Settle();
  }
  ~Program() {
    if (process_.hProcess == nullptr) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Ready() const { return memo != nullptr; }

  // Waits until the program's thread has handled what was posted to it.
  void Settle() const {
    for (int i = 0; i < 3; ++i) {
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
      Sleep(30);
    }
  }

  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(process_.dwThreadId, &info);
    return info.hwndFocus;
  }

  // Brings the window to the front, so that the keyboard goes to it.
  void Activate() const {
    SetForegroundWindow(window);
    Settle();
  }

  // Keyboard input reaches the program asynchronously: these wait up to
  // five seconds for the expected state and return the state then.
  HWND FocusAfterInput(HWND expected) const {
    return Awaited(expected, [this] { return Focus(); });
  }
  std::wstring MemoAfterInput(const std::wstring& expected) const {
    return Awaited(expected, [this] { return TextOf(memo); });
  }

  void Press(WORD key, bool shift = false) const {
    Key(key, shift);
    Settle();
  }

  DWORD CloseAndWait() const {
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  HWND window = nullptr;
  std::vector<HWND> children;
  HWND memo = nullptr;
  HWND button1 = nullptr;
  HWND button2 = nullptr;

 private:
  static BOOL CALLBACK Found(HWND candidate, LPARAM self_param) {
    // LPARAM carries the pointer. NOLINTNEXTLINE(performance-no-int-to-ptr)
    auto* self = reinterpret_cast<Program*>(self_param);
    DWORD pid = 0;
    GetWindowThreadProcessId(candidate, &pid);
    if (pid == self->process_.dwProcessId && IsWindowVisible(candidate) &&
        TextOf(candidate) == kTitle) {
      self->window = candidate;
      return FALSE;
    }
    return TRUE;
  }

  PROCESS_INFORMATION process_{};
};

void ExpectRect(const RECT& r, int left, int top, int width, int height, const char* what) {
  EXPECT_EQ(r.left, left) << what;
  EXPECT_EQ(r.top, top) << what;
  EXPECT_EQ(r.right - r.left, width) << what;
  EXPECT_EQ(r.bottom - r.top, height) << what;
}

int ScreenResolution() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// The height of "0" in the designed font (MS Sans Serif, 8 points) at that
// resolution, measured here as the program must measure it; 13 at design time.
int MeasuredTextHeight(int dpi) {
  HDC screen = GetDC(nullptr);
  HFONT font = CreateFontW(-MulDiv(11, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  HGDIOBJ previous = SelectObject(screen, font);
  SIZE size{};
  GetTextExtentPoint32W(screen, L"0", 1, &size);
  SelectObject(screen, previous);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  return size.cy;
}

// A control's designed bounds, every edge scaled by that height.
void ExpectDesigned(const RECT& r, int left, int top, int width, int height, const char* what,
                    int text = MeasuredTextHeight(ScreenResolution())) {
  const auto scale = [text](int edge) { return MulDiv(edge, text, 13); };
  ExpectRect(r, scale(left), scale(top), scale(left + width) - scale(left),
             scale(top + height) - scale(top), what);
}

// Another screen resolution for the programs started while this lives. Wine
// reads it when a process starts.
class OtherResolution {
 public:
  explicit OtherResolution(DWORD dpi) {
    DWORD size = sizeof previous_;
    had_value_ = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr,
                              &previous_, &size) == ERROR_SUCCESS;
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &dpi, sizeof dpi);
  }
  ~OtherResolution() {
    if (had_value_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &previous_, sizeof previous_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
  }
  OtherResolution(const OtherResolution&) = delete;
  OtherResolution& operator=(const OtherResolution&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
  static constexpr const wchar_t* kValue = L"LogPixels";
  DWORD previous_ = 0;
  bool had_value_ = false;
};

TEST(Win32Window, LayoutCaptionsAndStylesAsDesigned) {
  Program p;
  ASSERT_TRUE(p.Ready());
  RECT outer{};
  GetWindowRect(p.window, &outer);
  ExpectRect(outer, 269, 196, 793, 593, "window");
  ExpectDesigned(ClientRectOf(p.memo), 0, 0, 785, 441, "Memo1");
  ExpectDesigned(ClientRectOf(p.button1), 168, 496, 169, 25, "Button1");
  ExpectDesigned(ClientRectOf(p.button2), 392, 496, 169, 25, "Button2");

  EXPECT_EQ(TextOf(p.button1), L"Text zu Kelto-Text konvertieren");
  EXPECT_EQ(TextOf(p.button2), L"Kelto-Text zu Text konvertieren");
  EXPECT_EQ(TextOf(p.memo), L"");

  const LONG_PTR frame = StyleOf(p.window);
  for (LONG_PTR bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
    EXPECT_EQ(frame & bit, bit) << std::hex << bit;
  }

  const LONG_PTR memo = StyleOf(p.memo);
  for (LONG_PTR bit : {ES_MULTILINE, ES_AUTOVSCROLL, ES_WANTRETURN, WS_VSCROLL, WS_TABSTOP}) {
    EXPECT_EQ(memo & bit, bit) << std::hex << bit;
  }
  for (LONG_PTR bit : {ES_AUTOHSCROLL, WS_HSCROLL, ES_READONLY}) {
    EXPECT_EQ(memo & bit, 0) << std::hex << bit;
  }
  EXPECT_GT(static_cast<DWORD>(SendMessageW(p.memo, EM_GETLIMITTEXT, 0, 0)), 0x10000u)
      << "no length limit";

  for (HWND button : {p.button1, p.button2}) {
    EXPECT_EQ(StyleOf(button) & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_EQ(StyleOf(button) & WS_TABSTOP, WS_TABSTOP);
  }
  EXPECT_EQ(p.CloseAndWait(), 0u);
}

TEST(Win32Window, FocusStartsInTheMemoAndTabWrapsBothWays) {
  Program p;
  ASSERT_TRUE(p.Ready());
  EXPECT_EQ(GetNextDlgTabItem(p.window, p.memo, FALSE), p.button1);
  EXPECT_EQ(GetNextDlgTabItem(p.window, p.button2, FALSE), p.memo);
  EXPECT_EQ(GetNextDlgTabItem(p.window, p.memo, TRUE), p.button2);

  p.Activate();
  EXPECT_EQ(p.FocusAfterInput(p.memo), p.memo);
  p.Press(VK_TAB);
  EXPECT_EQ(p.FocusAfterInput(p.button1), p.button1);
  p.Press(VK_TAB);
  EXPECT_EQ(p.FocusAfterInput(p.button2), p.button2);
  p.Press(VK_TAB);
  EXPECT_EQ(p.FocusAfterInput(p.memo), p.memo);
  p.Press(VK_TAB, true);
  EXPECT_EQ(p.FocusAfterInput(p.button2), p.button2);
  p.Press(VK_TAB, true);
  EXPECT_EQ(p.FocusAfterInput(p.button1), p.button1);
  EXPECT_EQ(TextOf(p.memo), L"") << "Tab is no character of the text";
  EXPECT_EQ(p.CloseAndWait(), 0u);
}

TEST(Win32Window, ButtonsConvertByMessage) {
  Program p;
  ASSERT_TRUE(p.Ready());
  SetTextOf(p.memo, L"a\r\nb#c");
  SendMessageW(p.button1, BM_CLICK, 0, 0);
  EXPECT_EQ(TextOf(p.memo), L"a#b\\#c");
  SendMessageW(p.button1, BM_CLICK, 0, 0);
  EXPECT_EQ(TextOf(p.memo), L"a#b\\#c") << "refused: holds \\#";
  SendMessageW(p.button2, BM_CLICK, 0, 0);
  EXPECT_EQ(TextOf(p.memo), L"a\r\nb#c");
  EXPECT_EQ(p.CloseAndWait(), 0u);
}

TEST(Win32Window, KeyboardPressesTheFocusedButtonAndEnterBreaksTheLineInTheMemo) {
  Program p;
  ASSERT_TRUE(p.Ready());
  p.Activate();
  ASSERT_EQ(p.FocusAfterInput(p.memo), p.memo);
  SetTextOf(p.memo, L"ab");
  SendMessageW(p.memo, EM_SETSEL, 1, 1);
  p.Press(VK_RETURN);
  EXPECT_EQ(p.MemoAfterInput(L"a\r\nb"), L"a\r\nb");

  p.Press(VK_TAB);
  ASSERT_EQ(p.FocusAfterInput(p.button1), p.button1);
  p.Press(VK_RETURN);
  EXPECT_EQ(p.MemoAfterInput(L"a#b"), L"a#b");
  p.Press(VK_TAB);
  ASSERT_EQ(p.FocusAfterInput(p.button2), p.button2);
  p.Press(VK_SPACE);
  EXPECT_EQ(p.MemoAfterInput(L"a\r\nb"), L"a\r\nb");
  p.Press(VK_ESCAPE);
  EXPECT_TRUE(IsWindowVisible(p.window)) << "Escape closes nothing";
  EXPECT_EQ(p.CloseAndWait(), 0u);
}

TEST(Win32Window, SkippedWriteKeepsTheSelectionAndARealWriteReplacesIt) {
  Program p;
  ASSERT_TRUE(p.Ready());
  SetTextOf(p.memo, L"nothing to do");
  SendMessageW(p.memo, EM_SETSEL, 2, 7);
  SendMessageW(p.button1, BM_CLICK, 0, 0);
  SendMessageW(p.button2, BM_CLICK, 0, 0);
  EXPECT_EQ(Selection(p.memo), std::make_pair(DWORD{2}, DWORD{7}));
  EXPECT_EQ(TextOf(p.memo), L"nothing to do");

  // The contrast: a conversion that changes the text resets the selection.
  SetTextOf(p.memo, L"one#two");
  SendMessageW(p.memo, EM_SETSEL, 2, 5);
  SendMessageW(p.button2, BM_CLICK, 0, 0);
  EXPECT_EQ(TextOf(p.memo), L"one\r\ntwo");
  EXPECT_NE(Selection(p.memo), std::make_pair(DWORD{2}, DWORD{5}));
  EXPECT_EQ(p.CloseAndWait(), 0u);
}

TEST(Win32Window, EveryUtf16StringSurvivesAReadAndAWrite) {
  Program p;
  ASSERT_TRUE(p.Ready());
  // Lone lead and trail surrogates, a pair, no-break space, U+2028, a tab,
  // a lone CR and a lone LF, German letters.
  const std::wstring odd =
      L"\xD800|\xDC00|\xD83D\xDE00|\x00A0|\x2028|\t|\r|\n|\n\r|Gr\x00F6\x00DF\x0065";
  SetTextOf(p.memo, odd + L"\r\n#");
  SendMessageW(p.button1, BM_CLICK, 0, 0);
  EXPECT_EQ(TextOf(p.memo), odd + L"#\\#");
  SendMessageW(p.button2, BM_CLICK, 0, 0);
  EXPECT_EQ(TextOf(p.memo), odd + L"\r\n#");
  EXPECT_EQ(p.CloseAndWait(), 0u);
}

TEST(Win32Window, NarrowWindowScrollsItsControls) {
  Program p;
  ASSERT_TRUE(p.Ready());
  const RECT memo = ClientRectOf(p.memo);
  const RECT button2 = ClientRectOf(p.button2);
  EXPECT_EQ(StyleOf(p.window) & (WS_HSCROLL | WS_VSCROLL), 0) << "no scroll bars as designed";
  SetWindowPos(p.window, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  p.Settle();
  EXPECT_EQ(StyleOf(p.window) & (WS_HSCROLL | WS_VSCROLL), WS_HSCROLL | WS_VSCROLL);
  EXPECT_TRUE(Same(memo, ClientRectOf(p.memo))) << "Memo1 neither moves nor shrinks";

  SendMessageW(p.window, WM_HSCROLL, SB_RIGHT, 0);
  SendMessageW(p.window, WM_VSCROLL, SB_BOTTOM, 0);
  RECT client{};
  GetClientRect(p.window, &client);
  const RECT scrolled = ClientRectOf(p.button2);
  // Memo1 is the right-most control, Button2 the lowest one.
  EXPECT_EQ(ClientRectOf(p.memo).right, client.right) << "right edge in view";
  EXPECT_EQ(scrolled.bottom, client.bottom) << "lowest edge in view";
  EXPECT_EQ(scrolled.right - scrolled.left, button2.right - button2.left);

  SetWindowPos(p.window, nullptr, 0, 0, 793, 593, SWP_NOMOVE | SWP_NOZORDER);
  p.Settle();
  EXPECT_EQ(StyleOf(p.window) & (WS_HSCROLL | WS_VSCROLL), 0);
  EXPECT_TRUE(Same(button2, ClientRectOf(p.button2))) << "Button2 back in place";
  EXPECT_EQ(p.CloseAndWait(), 0u);
}

TEST(Win32Window, OnAFinerScreenFontAndControlsGrowTheWindowKeepsItsSizeAndScrolls) {
  const OtherResolution finer(120);
  Program p;
  ASSERT_TRUE(p.Ready());
  const int text = MeasuredTextHeight(120);
  ASSERT_GT(text, 13);
  RECT outer{};
  GetWindowRect(p.window, &outer);
  ExpectRect(outer, 269, 196, 793, 593, "window");
  ExpectDesigned(ClientRectOf(p.memo), 0, 0, 785, 441, "Memo1", text);
  ExpectDesigned(ClientRectOf(p.button2), 392, 496, 169, 25, "Button2", text);
  EXPECT_EQ(StyleOf(p.window) & (WS_HSCROLL | WS_VSCROLL), WS_HSCROLL | WS_VSCROLL);
  EXPECT_EQ(p.CloseAndWait(), 0u);
}

TEST(Win32Window, StartUpRequestAndSecondInstance) {
  Program maximized(SW_SHOWMAXIMIZED);
  ASSERT_TRUE(maximized.Ready());
  EXPECT_TRUE(IsZoomed(maximized.window));
  Program minimized(SW_SHOWMINIMIZED);
  ASSERT_TRUE(minimized.Ready());
  EXPECT_TRUE(IsIconic(minimized.window));
  EXPECT_NE(minimized.window, maximized.window) << "every start opens its own window";
  EXPECT_EQ(minimized.CloseAndWait(), 0u);
  EXPECT_TRUE(IsWindow(maximized.window));
  EXPECT_EQ(maximized.CloseAndWait(), 0u);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s KeltoTextkonverter.exe\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  g_program.assign(path.begin(), path.end());
  return RUN_ALL_TESTS();
}
