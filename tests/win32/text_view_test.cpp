// The Windows text area of our own, in process under Wine: the edit
// control's messages answered as the edit control answers them, exact text
// through WM_GETTEXT and the clipboard, typing, keys and their undo steps,
// a window command as one step, the length limit and read-only, the lines
// as shown, the scroll bar on a long line, the context menu's access keys,
// and what screen readers see (MSAA, UI Automation's text pattern and its
// events).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "EditMenu.h"
#include "TextView.h"
#include "UiAutomation.h"
#include "canvas.h"
#include "form_font.h"
// windows.h first (through TextView.h).
#include <imm.h>
#include <oleacc.h>

namespace {

// While set, every allocation of at least this many bytes fails, as when
// memory runs out (this test program's own operator new).
std::size_t g_fail_from = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (g_fail_from != 0 && size >= g_fail_from) throw std::bad_alloc();
  if (void* memory = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  if (memory != nullptr) HeapFree(GetProcessHeap(), 0, memory);
}
void operator delete(void* memory, std::size_t /*size*/) noexcept { operator delete(memory); }

// UI Automation's functions, as this program's own: Wine's UI Automation
// delivers no events, so the process's functions (Functions::Get) come
// from this program, which counts the events raised, says whether a client
// listens as the test wants, and hands the rest to the system's DLL.
namespace {

bool g_listening = false;
std::map<EVENTID, int> g_events;
IRawElementProviderSimple* g_raised_by = nullptr;
IRawElementProviderSimple* g_disconnected = nullptr;

template <class Function>
Function FromSystem(const char* Name) {
  static HMODULE module = LoadLibraryW(L"uiautomationcore.dll");
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, Name)));
}

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

}  // namespace

// NOLINTBEGIN(readability-identifier-naming): the system's names.
extern "C" __declspec(dllexport) LRESULT WINAPI
    UiaReturnRawElementProvider(HWND Window, WPARAM WParam, LPARAM LParam,
                                IRawElementProviderSimple* Provider) {
  return FromSystem<decltype(&UiaReturnRawElementProvider)>("UiaReturnRawElementProvider")(
      Window, WParam, LParam, Provider);
}
extern "C" __declspec(dllexport) HRESULT WINAPI
    UiaHostProviderFromHwnd(HWND Window, IRawElementProviderSimple** Provider) {
  return FromSystem<decltype(&UiaHostProviderFromHwnd)>("UiaHostProviderFromHwnd")(Window,
                                                                                   Provider);
}
extern "C" __declspec(dllexport) HRESULT WINAPI UiaGetReservedNotSupportedValue(IUnknown** Value) {
  return FromSystem<decltype(&UiaGetReservedNotSupportedValue)>("UiaGetReservedNotSupportedValue")(
      Value);
}
extern "C" __declspec(dllexport) HRESULT WINAPI
    UiaRaiseAutomationEvent(IRawElementProviderSimple* Provider, EVENTID Event) {
  ++g_events[Event];
  g_raised_by = Provider;
  return S_OK;
}
extern "C" __declspec(dllexport) BOOL WINAPI UiaClientsAreListening() {
  return g_listening ? TRUE : FALSE;
}
extern "C" __declspec(dllexport) HRESULT WINAPI
    UiaDisconnectProvider(IRawElementProviderSimple* Provider) {
  g_disconnected = Provider;
  return S_OK;
}
// NOLINTEND(readability-identifier-naming)

// While set, the process is one without UI Automation (no such DLL).
bool g_without_uia = false;

const textedit::win32::uia::Functions& textedit::win32::uia::Functions::Get() {
  static const Functions functions(ThisProgram().c_str());
  static const Functions missing(L"kelto-gibt-es-nicht.dll");
  return g_without_uia ? missing : functions;
}

namespace {

using textedit::win32::TextView;

using kelto::test::Canvas;
using kelto::test::FormFont;

constexpr wchar_t kHost[] = L"KeltoTextViewTestHost";

// A top-level window with the view as its only child, as the form has it.
class TextViewTest : public ::testing::Test {
 public:
  TextViewTest(const TextViewTest&) = delete;
  TextViewTest& operator=(const TextViewTest&) = delete;

 protected:
  TextViewTest() {
    WNDCLASSEXW host{};
    host.cbSize = sizeof host;
    host.lpfnWndProc = &DefWindowProcW;
    host.hInstance = GetModuleHandleW(nullptr);
    host.lpszClassName = kHost;
    RegisterClassExW(&host);
    parent_ = CreateWindowExW(0, kHost, L"Test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20, 793,
                              593, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    view_ = std::make_unique<TextView>(
        parent_, RECT{0, 0, 785, 441}, 100,
        static_cast<DWORD>(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL), font_);
    ShowWindow(parent_, SW_SHOWNORMAL);
    SetFocus(Edit());
    Pump();
  }
  ~TextViewTest() override {
    view_.reset();
    DestroyWindow(parent_);
    DeleteObject(font_);
  }

  HWND Edit() const { return view_->Handle(); }

  static void Pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  std::wstring Text() const {
    const auto length = SendMessageW(Edit(), WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = SendMessageW(Edit(), WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
  }
  void SetText(const std::wstring& text) const {
    SendMessageW(Edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  std::pair<DWORD, DWORD> Selection() const {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(Edit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }
  void Select(int start, int end) const {
    SendMessageW(Edit(), EM_SETSEL, static_cast<WPARAM>(start), end);
  }
  void Type(const std::wstring& text) const {
    for (const wchar_t c : text) SendMessageW(Edit(), WM_CHAR, c, 1);
  }
  // A key with Ctrl and/or Shift held, as the keyboard state says.
  void Key(WORD key, bool control = false, bool shift = false) const {
    BYTE state[256] = {};
    GetKeyboardState(state);
    BYTE saved[256];
    std::copy(std::begin(state), std::end(state), std::begin(saved));
    state[VK_CONTROL] = control ? 0x80 : 0;
    state[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(state);
    SendMessageW(Edit(), WM_KEYDOWN, key, 1);
    SendMessageW(Edit(), WM_KEYUP, key, static_cast<LPARAM>(0xC0000001U));
    SetKeyboardState(saved);
  }

  static std::wstring Clipboard() {
    std::wstring text;
    if (OpenClipboard(nullptr) == FALSE) return text;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (const auto* p = static_cast<const wchar_t*>(data ? GlobalLock(data) : nullptr)) {
      text = p;
      GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
  }
  static void SetClipboard(const std::wstring& text) {
    ASSERT_NE(OpenClipboard(nullptr), FALSE);
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    auto* p = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, p);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
  }

  // The view's pixels with its frame and scroll bar, the caret hidden.
  std::vector<std::uint32_t> Pixels() const {
    RECT bounds{};
    GetWindowRect(Edit(), &bounds);
    HideCaret(Edit());
    HDC window = GetWindowDC(Edit());
    std::vector<std::uint32_t> pixels;
    {
      const Canvas canvas(bounds.right - bounds.left, bounds.bottom - bounds.top, window);
      BitBlt(canvas.Dc(), 0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top, window, 0,
             0, SRCCOPY);
      pixels = canvas.Pixels();
    }
    ReleaseDC(Edit(), window);
    ShowCaret(Edit());
    return pixels;
  }
  // Paints what is invalid, frame included.
  void PaintInvalid() const {
    Pump();
    RedrawWindow(Edit(), nullptr, nullptr, RDW_UPDATENOW);
  }
  void PaintAll() const {
    RedrawWindow(Edit(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
  }

  HFONT font_ = FormFont();
  HWND parent_ = nullptr;
  std::unique_ptr<TextView> view_;
};

TEST_F(TextViewTest, HoldsEveryCodeUnitExactly) {
  const std::wstring texts[] = {L"",
                                L"a\r\nb",
                                L"lone\rCR and lone\nLF",
                                L"\u2028\u2029\uFDD0",
                                std::wstring(L"pair \xD83D\xDE00 lone \xD800 end"),
                                L"tab\there \u00A0no-break"};
  for (const std::wstring& text : texts) {
    SetText(text);
    EXPECT_EQ(Text(), text);
    EXPECT_EQ(SendMessageW(Edit(), WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(text.size()));
    EXPECT_EQ(Selection(), std::make_pair(DWORD{0}, DWORD{0}))
        << "a write puts the caret at the start";
  }
  // A buffer too small gets the start, NUL-terminated.
  SetText(L"abcdef");
  wchar_t small[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(SendMessageW(Edit(), WM_GETTEXT, 4, reinterpret_cast<LPARAM>(small)), 3);
  EXPECT_EQ(std::wstring(small), L"abc");
}

TEST_F(TextViewTest, SelectionMessagesAsTheEditControlAnswersThem) {
  SetText(L"Hallo Welt");
  struct Case {
    int start, end;
    DWORD want_start, want_end;
  };
  const Case cases[] = {{2, 5, 2, 5}, {0, -1, 0, 10}, {7, 3, 3, 7}, {4, 100, 4, 10}};
  for (const Case& c : cases) {
    Select(c.start, c.end);
    EXPECT_EQ(Selection(), std::make_pair(c.want_start, c.want_end)) << c.start << "," << c.end;
  }
  Select(2, 5);
  Select(-1, 0);
  EXPECT_EQ(Selection().first, Selection().second) << "-1 takes the selection away";
  Select(6, 10);
  SendMessageW(Edit(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"Leute"));
  EXPECT_EQ(Text(), L"Hallo Leute");
  EXPECT_EQ(Selection(), std::make_pair(DWORD{11}, DWORD{11}));
  Select(0, 6);
  SendMessageW(Edit(), WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(), L"Leute");
}

TEST_F(TextViewTest, TypingEnterAndTheirUndoSteps) {
  SetText(L"");
  EXPECT_EQ(SendMessageW(Edit(), EM_GETMODIFY, 0, 0), FALSE);
  Type(L"eins zwei\r");
  EXPECT_EQ(Text(), L"eins zwei\r\n");
  EXPECT_EQ(SendMessageW(Edit(), EM_GETMODIFY, 0, 0), TRUE);
  Type(L"drei");
  ASSERT_EQ(SendMessageW(Edit(), EM_CANUNDO, 0, 0), TRUE);
  // Typing is undone a word at a time.
  SendMessageW(Edit(), EM_UNDO, 0, 0);
  EXPECT_NE(Text(), L"eins zwei\r\ndrei");
  EXPECT_EQ(Text().rfind(L"eins", 0), 0U);
  Key('Y', true);  // Ctrl+Y
  EXPECT_EQ(Text(), L"eins zwei\r\ndrei");
  SendMessageW(Edit(), EM_SETMODIFY, FALSE, 0);
  EXPECT_EQ(SendMessageW(Edit(), EM_GETMODIFY, 0, 0), FALSE);
  SendMessageW(Edit(), EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_EQ(SendMessageW(Edit(), EM_CANUNDO, 0, 0), FALSE);
  Key('Z', true);
  EXPECT_EQ(Text(), L"eins zwei\r\ndrei") << "nothing left to undo";
  // A write clears the modified flag.
  Type(L"x");
  SetText(L"neu");
  EXPECT_EQ(SendMessageW(Edit(), EM_GETMODIFY, 0, 0), FALSE);
}

TEST_F(TextViewTest, AWindowCommandIsOneUndoStep) {
  SetText(L"a\r\nb#c");
  view_->BeginCommand();
  std::u16string first = u"a\r\nb\\#c";
  view_->SetText(std::move(first), 7);
  std::u16string second = u"a#b\\#c";
  view_->SetText(std::move(second), 6);
  view_->EndCommand();
  EXPECT_EQ(Text(), L"a#b\\#c");
  Key('Z', true);
  EXPECT_EQ(Text(), L"a\r\nb#c") << "one Ctrl+Z brings back the text before the command";
}

TEST_F(TextViewTest, CopyIsExactAndPasteMakesLineBreaksCrLf) {
  const std::wstring text = std::wstring(L"a\r\nb\nc\rd \xD800 e");
  SetText(text);
  Key('A', true);
  Key('C', true);
  EXPECT_EQ(Clipboard(), text);
  SetText(L"");
  SetClipboard(std::wstring(L"x\ny\r\nz\rw\xDC00"));
  Key('V', true);
  EXPECT_EQ(Text(), std::wstring(L"x\r\ny\r\nz\rw\xDC00"));
  // Shift+Insert pastes too, Shift+Delete cuts, Ctrl+Insert copies.
  Select(0, 1);
  Key(VK_DELETE, false, true);
  EXPECT_EQ(Clipboard(), L"x");
  EXPECT_EQ(Text().substr(0, 2), L"\r\n");
  Key(VK_INSERT, false, true);
  EXPECT_EQ(Text().substr(0, 3), L"x\r\n");
}

// The clipboard program beside this test (kelto_clipboard_program), run
// with Verb on File while the view answers the clipboard's requests.
DWORD RunClipboardProgram(const wchar_t* verb, const std::wstring& file) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program(self);
  program.resize(program.find_last_of(L"\\/") + 1);
  program += L"kelto_clipboard_program.exe";
  std::wstring command = L"\"" + program + L"\" " + verb + L" \"" + file + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process) == FALSE) {
    ADD_FAILURE() << "cannot start the clipboard program, error " << GetLastError();
    return 99;
  }
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 20000, QS_ALLINPUT) ==
         WAIT_OBJECT_0 + 1) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  DWORD code = 99;
  if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the clipboard program does not end";
    TerminateProcess(process.hProcess, 99);
  }
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

std::wstring TemporaryFile() {
  wchar_t folder[MAX_PATH] = {};
  wchar_t file[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"klt", 0, file);
  return file;
}

// What another program pastes.
std::wstring PastedElsewhere() {
  const std::wstring file = TemporaryFile();
  EXPECT_EQ(RunClipboardProgram(L"read", file), 0U) << "no text on the clipboard";
  std::wstring text;
  if (std::FILE* in = _wfopen(file.c_str(), L"rb")) {
    wchar_t unit = 0;
    while (std::fread(&unit, sizeof unit, 1, in) == 1) text += unit;
    std::fclose(in);
  }
  DeleteFileW(file.c_str());
  return text;
}

// Another program's copy.
void CopiedElsewhere(const std::wstring& text) {
  const std::wstring file = TemporaryFile();
  if (std::FILE* out = _wfopen(file.c_str(), L"wb")) {
    std::fwrite(text.data(), sizeof(wchar_t), text.size(), out);
    std::fclose(out);
  }
  EXPECT_EQ(RunClipboardProgram(L"write", file), 0U);
  DeleteFileW(file.c_str());
}

// A copy gives exactly the selection as it was at the copy, however the
// text changes before another program pastes it.
TEST_F(TextViewTest, ACopyIsTheSelectionAsItWasWhenPastedElsewhere) {
  const std::wstring texts[] = {std::wstring(L"a\r\nb\nc\rd \xD800 e\r"),
                                std::wstring(L"\xDC00\r\r\n\n\xD83D\xDE00 \u2028\u2029 z")};
  for (const std::wstring& text : texts) {
    SetText(L"vorne " + text + L" hinten");
    Select(6, static_cast<int>(6 + text.size()));
    Key('C', true);
    Type(L"neu");
    SetText(L"ganz anders");
    EXPECT_EQ(PastedElsewhere(), text);
    EXPECT_EQ(Clipboard(), text) << "read again, from the system's copy";
  }
  // The system makes the other text formats of it.
  SetText(L"Hallo Welt");
  Select(0, 5);
  SendMessageW(Edit(), WM_COPY, 0, 0);
  ASSERT_NE(OpenClipboard(nullptr), FALSE);
  HANDLE data = GetClipboardData(CF_TEXT);
  const char* ansi = data == nullptr ? nullptr : static_cast<const char*>(GlobalLock(data));
  EXPECT_EQ(std::string(ansi == nullptr ? "" : ansi), "Hallo");
  if (ansi != nullptr) GlobalUnlock(data);
  CloseClipboard();
}

// The copy stays on the clipboard when the view goes, and a copy of another
// program replaces it: the view's going then leaves the other one.
TEST_F(TextViewTest, ACopyOutlivesTheViewUntilAnotherReplacesIt) {
  const std::wstring text = std::wstring(L"bleibt\r\nda \xD800");
  SetText(text);
  Key('A', true);
  SendMessageW(Edit(), WM_CUT, 0, 0);
  EXPECT_EQ(Text(), L"") << "a cut takes the selection away";
  view_.reset();
  EXPECT_EQ(PastedElsewhere(), text);

  view_ = std::make_unique<TextView>(
      parent_, RECT{0, 0, 785, 441}, 100,
      static_cast<DWORD>(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL), font_);
  SetText(L"eigene Kopie");
  Key('A', true);
  Key('C', true);
  CopiedElsewhere(L"von anderswo\n");
  Key('A', true);
  Key('V', true);
  EXPECT_EQ(Text(), L"von anderswo\r\n") << "a paste takes the other program's copy";
  view_.reset();
  EXPECT_EQ(PastedElsewhere(), L"von anderswo\n");
}

// A paste of the view's own copy follows the paste's rules, and a NUL ends
// a copy's text, for the view as for other programs.
TEST_F(TextViewTest, APasteOfTheViewsOwnCopy) {
  const std::wstring text = std::wstring(L"a\nb\r\nc\rd\xDC00");
  SetText(text);
  Key('A', true);
  Key('C', true);
  Key(VK_END, true);
  Key('V', true);
  EXPECT_EQ(Text(), text + std::wstring(L"a\r\nb\r\nc\rd\xDC00"));
  Key('Z', true);
  EXPECT_EQ(Text(), text);
  std::u16string with_nul(u"vor\0nach", 8);
  view_->SetText(std::move(with_nul), 8);
  Key('A', true);
  Key('C', true);
  Key(VK_END, true);
  Key('V', true);
  EXPECT_EQ(view_->Text(), std::u16string_view(u"vor\0nachvor", 11));
  EXPECT_EQ(PastedElsewhere(), L"vor");
}

TEST_F(TextViewTest, TheLengthLimitAndReadOnly) {
  SetText(L"");
  SendMessageW(Edit(), EM_SETLIMITTEXT, 5, 0);
  EXPECT_EQ(SendMessageW(Edit(), EM_GETLIMITTEXT, 0, 0), 5);
  Type(L"abcdefgh");
  EXPECT_EQ(Text(), L"abcde");
  SendMessageW(Edit(), EM_SETLIMITTEXT, 0, 0);
  EXPECT_GT(SendMessageW(Edit(), EM_GETLIMITTEXT, 0, 0), 0x10000);
  // Writes of the program are not limited.
  SendMessageW(Edit(), EM_SETLIMITTEXT, 2, 0);
  SetText(L"longer text");
  EXPECT_EQ(Text(), L"longer text");

  SendMessageW(Edit(), EM_SETREADONLY, TRUE, 0);
  EXPECT_NE(GetWindowLongPtrW(Edit(), GWL_STYLE) & ES_READONLY, 0);
  Select(0, -1);
  Type(L"x");
  Key(VK_BACK);
  SendMessageW(Edit(), WM_CUT, 0, 0);
  SendMessageW(Edit(), WM_PASTE, 0, 0);
  EXPECT_EQ(Text(), L"longer text");
  SendMessageW(Edit(), EM_SETREADONLY, FALSE, 0);
  EXPECT_EQ(GetWindowLongPtrW(Edit(), GWL_STYLE) & ES_READONLY, 0);
}

TEST_F(TextViewTest, KeysMoveAndSelect) {
  SetText(L"eins zwei drei");
  Select(0, 0);
  Key(VK_RIGHT, true);  // Ctrl+Right: behind the word and its space
  EXPECT_EQ(Selection(), std::make_pair(DWORD{5}, DWORD{5}));
  Key(VK_END, false, true);  // Shift+End
  EXPECT_EQ(Selection(), std::make_pair(DWORD{5}, DWORD{14}));
  Key(VK_HOME, true);
  EXPECT_EQ(Selection(), std::make_pair(DWORD{0}, DWORD{0}));
  Key(VK_DELETE, true);  // Ctrl+Delete: the word
  EXPECT_EQ(Text(), L"zwei drei");
  Key(VK_END, true);
  Key(VK_BACK, true);  // Ctrl+Backspace
  EXPECT_EQ(Text(), L"zwei ");
  // A CR LF is one step of the caret.
  SetText(L"a\r\nb");
  Select(1, 1);
  Key(VK_RIGHT);
  EXPECT_EQ(Selection(), std::make_pair(DWORD{3}, DWORD{3}));
}

// The lines as shown: a long line wraps into many, and the line messages
// agree with each other.
TEST_F(TextViewTest, LineMessagesCountTheLinesAsShown) {
  std::wstring text;
  while (text.size() < 20000) text += L"Zeile mit # Zeichen und W\u00f6rtern ";
  text += L"\r\nzweiter Absatz\r\n";
  SetText(text);
  const auto count = SendMessageW(Edit(), EM_GETLINECOUNT, 0, 0);
  EXPECT_GT(count, 100);
  EXPECT_EQ(SendMessageW(Edit(), EM_LINEINDEX, 0, 0), 0);
  EXPECT_EQ(SendMessageW(Edit(), EM_LINEINDEX, static_cast<WPARAM>(count), 0), -1);
  const auto last = SendMessageW(Edit(), EM_LINEINDEX, static_cast<WPARAM>(count - 1), 0);
  EXPECT_EQ(last, static_cast<LRESULT>(text.size())) << "the empty line behind the last break";
  for (const LRESULT line : {LRESULT{1}, LRESULT{50}, count - 2}) {
    const auto start = SendMessageW(Edit(), EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    const auto next = SendMessageW(Edit(), EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0);
    ASSERT_GT(next, start);
    EXPECT_EQ(SendMessageW(Edit(), EM_LINEFROMCHAR, static_cast<WPARAM>(start), 0), line);
    EXPECT_EQ(SendMessageW(Edit(), EM_LINEFROMCHAR, static_cast<WPARAM>(next - 1), 0), line);
  }
  SetText(L"");
  EXPECT_EQ(SendMessageW(Edit(), EM_GETLINECOUNT, 0, 0), 1);
}

// A paste that cannot get memory changes nothing: the text, the selection
// and the undo history stay, and the error reaches the handler.
TEST_F(TextViewTest, AnEditWithoutMemoryChangesNothing) {
  std::vector<std::exception_ptr> errors;
  view_->OnError = [&errors](const std::exception_ptr& error) { errors.push_back(error); };
  std::wstring text(300000, L'a');
  SetText(text);
  Select(10, 20);
  SetClipboard(std::wstring(1 << 20, L'b'));
  const bool could_undo = SendMessageW(Edit(), EM_CANUNDO, 0, 0) != FALSE;
  struct Restore {
    ~Restore() { g_fail_from = 0; }
  } restore;
  g_fail_from = 256 * 1024;
  Key('V', true);
  SendMessageW(Edit(), WM_PASTE, 0, 0);
  g_fail_from = 0;
  EXPECT_EQ(errors.size(), 2U);
  for (const std::exception_ptr& error : errors) {
    EXPECT_THROW(std::rethrow_exception(error), std::bad_alloc);
  }
  EXPECT_TRUE(Text() == text) << "the text changed";
  EXPECT_EQ(Selection(), std::make_pair(DWORD{10}, DWORD{20}));
  EXPECT_EQ(SendMessageW(Edit(), EM_CANUNDO, 0, 0) != FALSE, could_undo);
  // With memory again the same paste goes in, and the view goes on.
  Key('V', true);
  EXPECT_EQ(Text().size(), text.size() - 10 + (1 << 20));
}

// A command's second write goes into the text's own storage; without the
// memory for its line index it leaves the first write's text, which one
// undo takes back to the text before the command.
TEST_F(TextViewTest, ACommandsSecondWriteWithoutMemoryLeavesTheFirst) {
  SetText(L"vorher");
  const auto write = [this](const std::u16string& text, std::ptrdiff_t breaks) {
    view_->WriteText({static_cast<std::ptrdiff_t>(text.size()), [breaks] { return breaks; },
                      [&text](std::u16string& out) { out.append(text); }});
  };
  const std::u16string first(300000, u'a');
  const std::u16string second(200000, u'\n');
  view_->BeginCommand();
  write(first, 0);
  struct Restore {
    ~Restore() { g_fail_from = 0; }
  } restore;
  g_fail_from = 256 * 1024;
  EXPECT_THROW(write(second, 200000), std::bad_alloc);
  g_fail_from = 0;
  view_->EndCommand();
  EXPECT_TRUE(view_->Text() == first);
  Key('Z', true);
  EXPECT_EQ(Text(), L"vorher");
}

// Input methods: the composition window goes to the caret, and a character
// that an input method sends goes in like a typed one.
TEST_F(TextViewTest, InputMethodsComposeAtTheCaret) {
  SetText(L"Gr\u00fc\u00dfe");
  Select(3, 3);
  SendMessageW(Edit(), WM_IME_STARTCOMPOSITION, 0, 0);
  HIMC context = ImmGetContext(Edit());
  ASSERT_NE(context, nullptr);
  COMPOSITIONFORM composition{};
  ASSERT_NE(ImmGetCompositionWindow(context, &composition), FALSE);
  CANDIDATEFORM candidate{};
  ImmGetCandidateWindow(context, 0, &candidate);
  ImmReleaseContext(Edit(), context);
  POINT caret{};
  GetCaretPos(&caret);
  EXPECT_EQ(composition.dwStyle, static_cast<DWORD>(CFS_POINT));
  EXPECT_EQ(composition.ptCurrentPos.x, caret.x);
  EXPECT_EQ(composition.ptCurrentPos.y, caret.y);
  EXPECT_GT(candidate.ptCurrentPos.y, caret.y) << "the candidates below the caret's line";
  SendMessageW(Edit(), WM_IME_CHAR, L'\u00e4', 1);
  SendMessageW(Edit(), WM_IME_ENDCOMPOSITION, 0, 0);
  EXPECT_EQ(Text(), L"Gr\u00fc\u00e4\u00dfe");
  Key('Z', true);
  EXPECT_EQ(Text(), L"Gr\u00fc\u00dfe");
}

// The context menu has the access keys of the system's edit menu, no two
// the same, and a key pressed in the open menu runs its entry's command; the
// key of a greyed entry does nothing (and the menu waits for Escape).
TEST_F(TextViewTest, TheContextMenusAccessKeysRunTheirEntries) {
  SetText(L"eins zwei");
  Select(0, 1);
  std::wstring keys;
  for (const textedit::MenuEntry& entry : textedit::win32::EditMenu(view_->Content(), true)) {
    const std::size_t mark = entry.Text.find(u'&');
    ASSERT_NE(mark, std::u16string_view::npos);
    EXPECT_EQ(entry.Text.find(u'&', mark + 1), std::u16string_view::npos);
    keys += static_cast<wchar_t>(towlower(static_cast<wint_t>(entry.Text[mark + 1])));
    EXPECT_FALSE(entry.Shortcut.empty());
    EXPECT_EQ(textedit::win32::MenuItemText(entry).find(L'\t'), entry.Text.size());
  }
  EXPECT_EQ(keys, L"rwakilm");

  struct Case {
    wchar_t key;
    bool typed;   // "!" typed at the end before the menu opens
    bool undone;  // and undone again
    int start, end;
    std::wstring text;
    std::pair<DWORD, DWORD> selection;
    std::wstring clipboard;
  };
  const Case cases[] = {
      {L'r', true, false, 9, 9, L"eins zwei", {9, 9}, L"X"},
      {L'w', true, true, 9, 9, L"eins zwei!", {10, 10}, L"X"},
      {L'a', false, false, 0, 5, L"zwei", {0, 0}, L"eins "},
      {L'K', false, false, 5, 9, L"eins zwei", {5, 9}, L"zwei"},
      {L'i', false, false, 0, 4, L"X zwei", {1, 1}, L"X"},
      {L'l', false, false, 0, 5, L"zwei", {0, 0}, L"X"},
      {L'm', false, false, 2, 2, L"eins zwei", {0, 9}, L"X"},
      // Greyed without a selection: Kopieren, Ausschneiden, Löschen.
      {L'k', false, false, 3, 3, L"eins zwei", {3, 3}, L"X"},
      {L'a', false, false, 3, 3, L"eins zwei", {3, 3}, L"X"},
      {L'l', false, false, 3, 3, L"eins zwei", {3, 3}, L"X"},
  };
  for (const Case& c : cases) {
    SetText(L"eins zwei");
    SetClipboard(L"X");
    if (c.typed) {
      Select(9, 9);
      Type(L"!");
    }
    if (c.undone) Key('Z', true);
    Select(c.start, c.end);
    // Taken by the menu's own loop once it is open; Escape closes it where
    // the key ran nothing, and goes to the view otherwise.
    PostMessageW(Edit(), WM_CHAR, c.key, 1);
    PostMessageW(Edit(), WM_KEYDOWN, VK_ESCAPE, 1);
    Key(VK_F10, false, true);  // Shift+F10 opens the menu
    Pump();
    EXPECT_EQ(Text(), c.text) << static_cast<char>(c.key);
    EXPECT_EQ(Selection(), c.selection) << static_cast<char>(c.key);
    EXPECT_EQ(Clipboard(), c.clipboard) << static_cast<char>(c.key);
  }
}

// The value changes that MSAA's clients hear of for the watched window.
HWND g_watched = nullptr;
int g_value_changes = 0;
void CALLBACK ValueChanged(HWINEVENTHOOK /*Hook*/, DWORD /*Event*/, HWND Window, LONG Object,
                           LONG Child, DWORD /*Thread*/, DWORD /*Time*/) {
  if (Window == g_watched && Object == OBJID_CLIENT && Child == CHILDID_SELF) ++g_value_changes;
}

// MSAA: the client object is an editable text with the content as value.
TEST_F(TextViewTest, ScreenReadersSeeATextWithItsValueAndState) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetText(std::wstring(L"Gr\u00fc\u00dfe\r\n\xD800 zwei"));
  IAccessible* object = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(Edit(), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                       reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role{};
  ASSERT_EQ(object->get_accRole(self, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_TEXT);
  BSTR name = nullptr;
  ASSERT_EQ(object->get_accName(self, &name), S_OK);
  EXPECT_EQ(std::wstring(name, SysStringLen(name)), L"Text");
  SysFreeString(name);
  BSTR value = nullptr;
  ASSERT_EQ(object->get_accValue(self, &value), S_OK);
  EXPECT_EQ(std::wstring(value, SysStringLen(value)),
            std::wstring(L"Gr\u00fc\u00dfe\r\n\xD800 zwei"));
  SysFreeString(value);
  VARIANT state{};
  ASSERT_EQ(object->get_accState(self, &state), S_OK);
  EXPECT_NE(state.lVal & STATE_SYSTEM_FOCUSED, 0);
  EXPECT_EQ(state.lVal & STATE_SYSTEM_READONLY, 0);
  SendMessageW(Edit(), EM_SETREADONLY, TRUE, 0);
  SetFocus(parent_);
  ASSERT_EQ(object->get_accState(self, &state), S_OK);
  EXPECT_EQ(state.lVal & STATE_SYSTEM_FOCUSED, 0);
  EXPECT_NE(state.lVal & STATE_SYSTEM_READONLY, 0);
  EXPECT_EQ(state.lVal & STATE_SYSTEM_UNAVAILABLE, 0);
  EnableWindow(Edit(), FALSE);
  ASSERT_EQ(object->get_accState(self, &state), S_OK);
  EXPECT_NE(state.lVal & STATE_SYSTEM_UNAVAILABLE, 0);
  EnableWindow(Edit(), TRUE);
  SendMessageW(Edit(), EM_SETREADONLY, FALSE, 0);
  // An edit tells MSAA's clients that the value changed.
  g_watched = Edit();
  HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, &ValueChanged,
                      GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  Pump();
  g_value_changes = 0;
  Type(L"x");
  Pump();
  UnhookWinEvent(hook);
  EXPECT_EQ(g_value_changes, 1);
  object->Release();
  CoUninitialize();
}

// UI Automation's text pattern, called directly (Wine's UI Automation
// cannot ask a provider for a pattern): the document, the selection, ranges
// by word, line and paragraph, moving, selecting, and a provider whose
// window has gone.
TEST_F(TextViewTest, UiAutomationsTextPattern) {
  namespace uia = textedit::win32::uia;
  std::wstring long_line;
  while (long_line.size() < 3000) long_line += L"Wort und noch ein Wort ";
  const std::wstring text = L"eins zwei drei\r\n" + long_line;
  SetText(text);
  IRawElementProviderSimple* provider = view_->AutomationProvider();
  VARIANT type{};
  ASSERT_EQ(provider->GetPropertyValue(UIA_ControlTypePropertyId, &type), S_OK);
  EXPECT_EQ(type.lVal, uia::kEditControlTypeId);
  IUnknown* pattern = nullptr;
  ASSERT_EQ(provider->GetPatternProvider(UIA_TextPatternId, &pattern), S_OK);
  ASSERT_NE(pattern, nullptr);
  uia::ITextProvider* text_pattern = nullptr;
  ASSERT_EQ(
      pattern->QueryInterface(uia::kIID_ITextProvider, reinterpret_cast<void**>(&text_pattern)),
      S_OK);
  pattern->Release();
  const auto text_of = [](uia::ITextRangeProvider* range) {
    BSTR got = nullptr;
    EXPECT_EQ(range->GetText(-1, &got), S_OK);
    std::wstring out(got, SysStringLen(got));
    SysFreeString(got);
    return out;
  };

  uia::ITextRangeProvider* range = nullptr;
  ASSERT_EQ(text_pattern->get_DocumentRange(&range), S_OK);
  EXPECT_TRUE(text_of(range) == text);
  // Collapsed to the start, then by words and paragraphs.
  range->MoveEndpointByRange(uia::TextPatternRangeEndpoint_End, range,
                             uia::TextPatternRangeEndpoint_Start);
  ASSERT_EQ(range->ExpandToEnclosingUnit(uia::TextUnit_Word), S_OK);
  EXPECT_EQ(text_of(range), L"eins ");
  int moved = 0;
  ASSERT_EQ(range->Move(uia::TextUnit_Word, 1, &moved), S_OK);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(text_of(range), L"zwei ");
  ASSERT_EQ(range->ExpandToEnclosingUnit(uia::TextUnit_Paragraph), S_OK);
  EXPECT_EQ(text_of(range), L"eins zwei drei\r\n");
  ASSERT_EQ(range->Move(uia::TextUnit_Paragraph, 1, &moved), S_OK);
  EXPECT_TRUE(text_of(range) == long_line);
  // A line of the wrapped paragraph is what the line messages say.
  ASSERT_EQ(range->ExpandToEnclosingUnit(uia::TextUnit_Line), S_OK);
  const std::wstring line = text_of(range);
  const auto second = SendMessageW(Edit(), EM_LINEINDEX, 1, 0);
  const auto third = SendMessageW(Edit(), EM_LINEINDEX, 2, 0);
  EXPECT_EQ(line, text.substr(static_cast<std::size_t>(second),
                              static_cast<std::size_t>(third - second)));
  // Selecting the range selects it in the text area, and back.
  ASSERT_EQ(range->Select(), S_OK);
  EXPECT_EQ(Selection(), std::make_pair(static_cast<DWORD>(second), static_cast<DWORD>(third)));
  Select(5, 9);
  SAFEARRAY* selection = nullptr;
  ASSERT_EQ(text_pattern->GetSelection(&selection), S_OK);
  LONG index = 0;
  IUnknown* first = nullptr;
  ASSERT_EQ(SafeArrayGetElement(selection, &index, &first), S_OK);
  uia::ITextRangeProvider* selected = nullptr;
  first->QueryInterface(uia::kIID_ITextRangeProvider, reinterpret_cast<void**>(&selected));
  first->Release();
  SafeArrayDestroy(selection);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(text_of(selected), L"zwei");
  BOOL same = TRUE;
  selected->Compare(range, &same);
  EXPECT_EQ(same, FALSE);
  int order = 0;
  selected->CompareEndpoints(uia::TextPatternRangeEndpoint_Start, range,
                             uia::TextPatternRangeEndpoint_Start, &order);
  EXPECT_LT(order, 0);
  uia::ITextRangeProvider* found = nullptr;
  ASSERT_EQ(range->FindText(SysAllocString(L"WORT"), FALSE, TRUE, &found), S_OK);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(text_of(found), L"Wort");
  found->Release();

  // Without its window every call says the element is gone, and UI
  // Automation has let go of it.
  g_disconnected = nullptr;
  view_.reset();
  EXPECT_EQ(g_disconnected, provider);
  BSTR gone = nullptr;
  EXPECT_EQ(selected->GetText(-1, &gone), uia::kElementNotAvailable);
  selected->Release();
  range->Release();
  text_pattern->Release();
  provider->Release();
}

// A change paints again only what it changes (a moved caret nothing, a
// typed character its lines): the window painted that way looks exactly
// as when all of it is painted again, the scroll bar included.
TEST_F(TextViewTest, APaintOfWhatChangedEqualsAWholeOne) {
  SetCursorPos(0, 0);
  std::wstring line;
  for (int i = 0; line.size() < 20000; ++i)
    line += L"Wort" + std::to_wstring(i) + L" Gr\u00fc\u00dfe#";
  const std::wstring lines = L"eins\r\nzwei zwei\r\n\r\ndrei\tvier\r\n" + line.substr(0, 3000);
  const auto length = [this] { return static_cast<int>(Text().size()); };
  struct Case {
    const char* Name;
    const std::wstring* Start;
    std::function<void()> Prepare;
    std::function<void()> Change;
    bool PaintsNothing;
  };
  const Case cases[] = {
      {"a character typed at the end", &line, [&] { Key(VK_END, true); }, [&] { Type(L"x"); },
       false},
      {"a character typed in the middle", &line, [&] { Select(2500, 2500); }, [&] { Type(L"xyz"); },
       false},
      {"a space typed that wraps", &line, [&] { Select(1000, 1000); }, [&] { Type(L" "); }, false},
      {"Backspace", &line, [&] { Select(1200, 1200); }, [&] { Key(VK_BACK); }, false},
      {"Enter", &lines, [&] { Select(7, 7); }, [&] { Type(L"\r"); }, false},
      {"a word deleted", &lines, [&] { Select(0, 0); }, [&] { Key(VK_DELETE, true); }, false},
      {"the caret moved right", &line, [&] { Select(100, 100); }, [&] { Key(VK_RIGHT); }, true},
      {"the caret moved a word", &line, [&] { Select(100, 100); }, [&] { Key(VK_RIGHT, true); },
       true},
      {"the caret moved down", &lines, [&] { Select(1, 1); }, [&] { Key(VK_DOWN); }, true},
      {"a selection grown", &line, [&] { Select(100, 120); }, [&] { Key(VK_DOWN, false, true); },
       false},
      {"a selection made smaller", &line, [&] { Select(100, 400); },
       [&] { Key(VK_LEFT, false, true); }, false},
      {"a selection given up", &line, [&] { Select(100, 400); }, [&] { Key(VK_RIGHT); }, false},
      {"all selected", &lines, [&] { Select(0, 0); }, [&] { Key('A', true); }, false},
      {"Page Down", &line, [&] { Select(0, 0); }, [&] { Key(VK_NEXT); }, false},
      {"Page Up", &line, [&] { Key(VK_END, true); }, [&] { Key(VK_PRIOR); }, false},
      {"Ctrl+End", &line, [&] { Select(0, 0); }, [&] { Key(VK_END, true); }, false},
      {"Ctrl+Home", &line, [&] { Key(VK_END, true); }, [&] { Key(VK_HOME, true); }, false},
      {"the wheel", &line, [&] { Select(0, 0); },
       [&] { SendMessageW(Edit(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0); }, false},
      {"a line down with the bar", &line, [&] { Select(0, 0); },
       [&] { SendMessageW(Edit(), WM_VSCROLL, SB_LINEDOWN, 0); }, false},
      {"the thumb dragged", &line, [&] { Select(0, 0); },
       [&] {
         SCROLLINFO info{};
         info.cbSize = sizeof info;
         info.fMask = SIF_ALL;
         GetScrollInfo(Edit(), SB_VERT, &info);
         info.fMask = SIF_POS;
         info.nPos = (info.nMax - static_cast<int>(info.nPage) + 1) / 2;
         SetScrollInfo(Edit(), SB_VERT, &info, TRUE);
         SendMessageW(Edit(), WM_VSCROLL, SB_THUMBTRACK, 0);
         SendMessageW(Edit(), WM_VSCROLL, SB_THUMBPOSITION, 0);
         SendMessageW(Edit(), WM_VSCROLL, SB_ENDSCROLL, 0);
       },
       false},
      {"undone", &line,
       [&] {
         Select(3000, 3000);
         Type(L"abc def");
       },
       [&] { Key('Z', true); }, false},
      {"a paste of lines", &line,
       [&] {
         Select(10, 10);
         SetClipboard(L"neu\r\nneu\nneu");
       },
       [&] { Key('V', true); }, false},
      {"a selection losing the focus", &line, [&] { Select(10, 300); }, [&] { SetFocus(parent_); },
       false},
      {"the end of the text cut", &lines, [&] { Select(20, length()); }, [&] { Key(VK_DELETE); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetFocus(Edit());
    SetText(*c.Start);
    c.Prepare();
    PaintAll();
    c.Change();
    Pump();
    RECT update{};
    const bool invalid = GetUpdateRect(Edit(), &update, FALSE) != FALSE;
    if (c.PaintsNothing) {
      EXPECT_FALSE(invalid);
    }
    PaintInvalid();
    const std::vector<std::uint32_t> painted = Pixels();
    PaintAll();
    const std::vector<std::uint32_t> whole = Pixels();
    ASSERT_EQ(painted.size(), whole.size());
    ASSERT_NE(std::adjacent_find(whole.begin(), whole.end(), std::not_equal_to<>()), whole.end())
        << "the capture shows one colour only";
    const auto differ = std::inner_product(painted.begin(), painted.end(), whole.begin(),
                                           std::size_t{0}, std::plus<>(), std::not_equal_to<>());
    EXPECT_EQ(differ, 0u);
  }
  // A typed character paints its line, not the window.
  SetText(line);
  Key(VK_END, true);
  PaintAll();
  Type(L"x");
  RECT update{};
  ASSERT_NE(GetUpdateRect(Edit(), &update, FALSE), FALSE);
  RECT client{};
  GetClientRect(Edit(), &client);
  EXPECT_LT(update.bottom - update.top, (client.bottom - client.top) / 4);
}

namespace uia = textedit::win32::uia;

// A rectangle as UI Automation's doubles give it.
struct Box {
  double left, top, width, height;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "(" << box.left << ", " << box.top << ", " << box.width << " x " << box.height
             << ")";
}

std::vector<Box> Boxes(SAFEARRAY* array) {
  std::vector<Box> boxes;
  if (array == nullptr) return boxes;
  LONG low = 0;
  LONG high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  double* values = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&values));
  for (LONG i = 0; i + 3 <= high - low; i += 4) {
    boxes.push_back(Box{values[i], values[i + 1], values[i + 2], values[i + 3]});
  }
  SafeArrayUnaccessData(array);
  SafeArrayDestroy(array);
  return boxes;
}

// The view's text pattern and ranges of it, by the interfaces alone.
class TextPatternTest : public TextViewTest {
 public:
  TextPatternTest(const TextPatternTest&) = delete;
  TextPatternTest& operator=(const TextPatternTest&) = delete;

 protected:
  TextPatternTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    provider_ = view_->AutomationProvider();
    IUnknown* pattern = nullptr;
    provider_->GetPatternProvider(UIA_TextPatternId, &pattern);
    pattern->QueryInterface(uia::kIID_ITextProvider, reinterpret_cast<void**>(&text_));
    pattern->Release();
    // The fixture: lines that do not wrap, in the form's font.
    for (int i = 5; i <= 60; ++i) lines_.push_back(L"Zeile " + std::to_wstring(i));
    std::wstring text;
    for (const std::wstring& line : lines_) {
      starts_.push_back(static_cast<std::ptrdiff_t>(text.size()));
      text += line + L"\r\n";
    }
    text.resize(text.size() - 2);
    SetText(text);
    HDC dc = GetDC(Edit());
    HGDIOBJ old = SelectObject(dc, font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    lineHeight_ = metrics.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(Edit(), dc);
    ClientToScreen(Edit(), &origin_);
  }
  ~TextPatternTest() override {
    text_->Release();
    provider_->Release();
    CoUninitialize();
  }

  // The width of a line's first Count characters in the form's font.
  LONG Width(std::size_t Line, std::size_t Count) const {
    HDC dc = GetDC(Edit());
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE size{};
    GetTextExtentPoint32W(dc, lines_[Line].c_str(), static_cast<int>(Count), &size);
    SelectObject(dc, old);
    ReleaseDC(Edit(), dc);
    return size.cx;
  }
  // Where columns [From, To) of Line are drawn in row Row of the viewport.
  Box Expected(std::size_t Line, std::size_t From, std::size_t To, int Row) const {
    const double left = origin_.x + textedit::win32::kMargin + Width(Line, From);
    return Box{left, static_cast<double>(origin_.y + textedit::win32::kMargin + Row * lineHeight_),
               static_cast<double>(Width(Line, To) - Width(Line, From)),
               static_cast<double>(lineHeight_)};
  }
  // The range [Start, End) of code units: the selection's (which EM_SETSEL
  // sets without scrolling).
  uia::ITextRangeProvider* Range(std::ptrdiff_t Start, std::ptrdiff_t End) const {
    Select(static_cast<int>(Start), static_cast<int>(End));
    SAFEARRAY* selection = nullptr;
    EXPECT_EQ(text_->GetSelection(&selection), S_OK);
    LONG index = 0;
    IUnknown* first = nullptr;
    SafeArrayGetElement(selection, &index, &first);
    SafeArrayDestroy(selection);
    uia::ITextRangeProvider* range = nullptr;
    first->QueryInterface(uia::kIID_ITextRangeProvider, reinterpret_cast<void**>(&range));
    first->Release();
    return range;
  }
  // Where a range starts and ends in the text.
  std::pair<int, int> Span(uia::ITextRangeProvider* Range) const {
    uia::ITextRangeProvider* document = nullptr;
    text_->get_DocumentRange(&document);
    int start = -1;
    int end = -1;
    Range->CompareEndpoints(uia::TextPatternRangeEndpoint_Start, document,
                            uia::TextPatternRangeEndpoint_Start, &start);
    Range->CompareEndpoints(uia::TextPatternRangeEndpoint_End, document,
                            uia::TextPatternRangeEndpoint_Start, &end);
    document->Release();
    return {start, end};
  }
  std::vector<Box> Rectangles(std::ptrdiff_t Start, std::ptrdiff_t End) const {
    uia::ITextRangeProvider* range = Range(Start, End);
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(range->GetBoundingRectangles(&array), S_OK);
    range->Release();
    return Boxes(array);
  }
  std::ptrdiff_t LineEnd(std::size_t Line) const {
    return starts_[Line] + static_cast<std::ptrdiff_t>(lines_[Line].size());
  }
  RECT ScreenClient() const {
    RECT client{};
    GetClientRect(Edit(), &client);
    OffsetRect(&client, origin_.x, origin_.y);
    return client;
  }

  std::vector<std::wstring> lines_ = {L"Erste Zeile mit Text", L"zweite", L"", L"vierte Zeile"};
  std::vector<std::ptrdiff_t> starts_;
  LONG lineHeight_ = 0;
  POINT origin_{0, 0};
  IRawElementProviderSimple* provider_ = nullptr;
  uia::ITextProvider* text_ = nullptr;
};

// One rectangle for each line shown that a range covers, where the layout
// draws its characters; a line break has no width; nothing for a range
// that is empty or scrolled out of view.
TEST_F(TextPatternTest, BoundingRectanglesAreTheLinesShown) {
  struct Case {
    std::ptrdiff_t start, end;
    std::vector<Box> want;
  };
  const Case before[] = {
      {0, 5, {Expected(0, 0, 5, 0)}},
      {6, 26, {Expected(0, 6, 20, 0), Expected(1, 0, 4, 1)}},
      // The line breaks of "zweite" and of the empty line.
      {28, 32, {Expected(1, 6, 6, 1), Expected(2, 0, 0, 2)}},
      {3, 3, {}},
      {0,
       46,
       {Expected(0, 0, 20, 0), Expected(1, 0, 6, 1), Expected(2, 0, 0, 2), Expected(3, 0, 12, 3)}},
  };
  for (const Case& c : before) {
    EXPECT_EQ(Rectangles(c.start, c.end), c.want) << c.start << ".." << c.end;
  }
  // Two lines down: the first two are out of view.
  SendMessageW(Edit(), WM_VSCROLL, SB_LINEDOWN, 0);
  SendMessageW(Edit(), WM_VSCROLL, SB_LINEDOWN, 0);
  const Case after[] = {
      {0, 46, {Expected(2, 0, 0, 0), Expected(3, 0, 12, 1)}},
      {6, 26, {}},
      {starts_[5] + 2, LineEnd(5), {Expected(5, 2, lines_[5].size(), 3)}},
  };
  for (const Case& c : after) {
    EXPECT_EQ(Rectangles(c.start, c.end), c.want) << c.start << ".." << c.end;
  }
  // The whole text: every line in the viewport, the last cut at its bottom.
  const std::vector<Box> all = Rectangles(0, LineEnd(lines_.size() - 1));
  const RECT client = ScreenClient();
  const std::size_t shown = view_->VisibleLineStarts().size();
  ASSERT_EQ(all.size(), shown);
  ASSERT_GT(shown, 3U);
  // Row R shows line R + 2.
  EXPECT_EQ(all[shown - 2], Expected(shown, 0, lines_[shown].size(), static_cast<int>(shown - 2)));
  EXPECT_EQ(all.back().top + all.back().height, client.bottom);
  // A hidden text area shows nothing.
  ShowWindow(Edit(), SW_HIDE);
  EXPECT_TRUE(Rectangles(0, 5).empty());
  ShowWindow(Edit(), SW_SHOW);
}

// A line that wraps gives one rectangle for each of its lines as shown.
TEST_F(TextPatternTest, BoundingRectanglesOfAWrappedLine) {
  std::wstring text;
  while (text.size() < 600) text += L"Wort und noch ein Wort ";
  SetText(text);
  std::vector<std::ptrdiff_t> starts;
  for (WPARAM line = 0; line < 4; ++line) {
    starts.push_back(SendMessageW(Edit(), EM_LINEINDEX, line, 0));
  }
  ASSERT_GT(starts[3], starts[2]);
  lines_.clear();
  for (std::size_t i = 0; i < 3; ++i) {
    lines_.push_back(text.substr(static_cast<std::size_t>(starts[i]),
                                 static_cast<std::size_t>(starts[i + 1] - starts[i])));
  }
  const std::vector<Box> want = {Expected(0, 5, lines_[0].size(), 0),
                                 Expected(1, 0, lines_[1].size(), 1), Expected(2, 0, 3, 2)};
  EXPECT_EQ(Rectangles(starts[0] + 5, starts[2] + 3), want);
}

// RangeFromPoint: the empty range at the position nearest to a point on
// the text area; a point elsewhere is refused.
TEST_F(TextPatternTest, RangeFromPointFindsThePositionShownThere) {
  const LONG left = origin_.x + textedit::win32::kMargin;
  const auto row = [this](int Row) {
    return origin_.y + textedit::win32::kMargin + Row * lineHeight_ + lineHeight_ / 2;
  };
  struct Case {
    LONG x, y;
    int want;
  };
  const Case cases[] = {
      {left + Width(0, 6) + 1, row(0), 6},
      {left + Width(0, 20) + 40, row(0), 20},  // behind the line's end
      {left + Width(1, 2) + 1, row(1), 24},
      {left - 1, row(3), 32},   // in the margin
      {left + 30, row(2), 30},  // the empty line
  };
  for (const Case& c : cases) {
    uia::ITextRangeProvider* range = nullptr;
    ASSERT_EQ(text_->RangeFromPoint(uia::UiaPoint{c.x + 0.5, c.y + 0.5}, &range), S_OK);
    EXPECT_EQ(Span(range), std::make_pair(c.want, c.want)) << c.x << "," << c.y;
    range->Release();
  }
  uia::ITextRangeProvider* range = nullptr;
  RECT window{};
  GetWindowRect(Edit(), &window);
  EXPECT_EQ(text_->RangeFromPoint(uia::UiaPoint{window.left - 1.0, row(0) + 0.0}, &range),
            E_INVALIDARG);
  EXPECT_EQ(range, nullptr);
}

// The visible range runs from the first line shown to the end of the last;
// ScrollIntoView puts a range's first line at the top or its last at the
// bottom, and the text's end stays at the bottom.
TEST_F(TextPatternTest, VisibleRangesAndScrollingIntoView) {
  const auto visible = [this] {
    SAFEARRAY* ranges = nullptr;
    EXPECT_EQ(text_->GetVisibleRanges(&ranges), S_OK);
    LONG high = -1;
    SafeArrayGetUBound(ranges, 1, &high);
    EXPECT_EQ(high, 0);
    LONG index = 0;
    IUnknown* first = nullptr;
    SafeArrayGetElement(ranges, &index, &first);
    SafeArrayDestroy(ranges);
    uia::ITextRangeProvider* range = nullptr;
    first->QueryInterface(uia::kIID_ITextRangeProvider, reinterpret_cast<void**>(&range));
    first->Release();
    const std::pair<int, int> span = Span(range);
    range->Release();
    return span;
  };
  SendMessageW(Edit(), WM_VSCROLL, SB_LINEDOWN, 0);
  SendMessageW(Edit(), WM_VSCROLL, SB_LINEDOWN, 0);
  const std::size_t shown = view_->VisibleLineStarts().size();
  EXPECT_EQ(visible(),
            std::make_pair(static_cast<int>(starts_[2]), static_cast<int>(LineEnd(2 + shown - 1))));

  const RECT client = ScreenClient();
  const auto scroll = [this](std::ptrdiff_t Start, std::ptrdiff_t End, BOOL Top) {
    uia::ITextRangeProvider* range = Range(Start, End);
    EXPECT_EQ(range->ScrollIntoView(Top), S_OK);
    range->Release();
  };
  // Line 20 on top.
  scroll(starts_[20], LineEnd(20), TRUE);
  EXPECT_EQ(view_->VisibleLineStarts().front(), starts_[20]);
  EXPECT_EQ(Rectangles(starts_[20], LineEnd(20)),
            std::vector<Box>{Expected(20, 0, lines_[20].size(), 0)});
  // Line 45, with its line break, at the bottom: the last line wholly shown.
  scroll(starts_[45], starts_[46], FALSE);
  const std::vector<Box> line = Rectangles(starts_[45], LineEnd(45));
  ASSERT_EQ(line.size(), 1U);
  EXPECT_LE(line[0].top + line[0].height, client.bottom);
  EXPECT_GT(line[0].top + 2 * line[0].height, client.bottom);
  // The last line on top goes no further than the text's end allows.
  const std::size_t last = lines_.size() - 1;
  scroll(starts_[last], LineEnd(last), TRUE);
  EXPECT_EQ(view_->VisibleLineStarts().back(), starts_[last]);
  EXPECT_LT(view_->VisibleLineStarts().front(), starts_[last]);
}

// The units a range moves by and expands to: a character is a CR LF or a
// surrogate pair as one, a line is a line as shown with its line break, a
// paragraph ends behind its line break; moving stops at the text's ends
// and says how far it went.
TEST_F(TextPatternTest, RangesMoveAndExpandByUnits) {
  // 0 a, 1 b, 2-3 CR LF, 4-5 a pair, 6 space, 7-10 "zwei", 11 CR, 12-15 "drei"
  SetText(std::wstring(L"ab\r\n\xD83D\xDE00 zwei\rdrei"));
  enum class Op { Expand, Move, MoveStart, MoveEnd };
  struct Case {
    int start, end;
    Op op;
    uia::TextUnit unit;
    int count;
    int moved;
    std::pair<int, int> want;
  };
  const Case cases[] = {
      {0, 0, Op::Expand, uia::TextUnit_Character, 0, 0, {0, 1}},
      {2, 2, Op::Expand, uia::TextUnit_Character, 0, 0, {2, 4}},
      {5, 5, Op::Expand, uia::TextUnit_Character, 0, 0, {4, 6}},
      {8, 8, Op::Expand, uia::TextUnit_Word, 0, 0, {7, 12}},  // with the line break behind it
      {8, 9, Op::Expand, uia::TextUnit_Line, 0, 0, {4, 12}},
      {13, 13, Op::Expand, uia::TextUnit_Paragraph, 0, 0, {12, 16}},
      {3, 3, Op::Expand, uia::TextUnit_Paragraph, 0, 0, {0, 4}},
      {7, 8, Op::Expand, uia::TextUnit_Document, 0, 0, {0, 16}},
      {7, 8, Op::Expand, uia::TextUnit_Page, 0, 0, {0, 16}},
      // A degenerate range stays one; another covers the unit it moved to.
      {0, 0, Op::Move, uia::TextUnit_Character, 3, 3, {4, 4}},
      {0, 1, Op::Move, uia::TextUnit_Character, 3, 3, {4, 6}},
      {0, 0, Op::Move, uia::TextUnit_Character, 100, 14, {16, 16}},
      {16, 16, Op::Move, uia::TextUnit_Character, -2, -2, {14, 14}},
      {0, 0, Op::Move, uia::TextUnit_Character, -1, 0, {0, 0}},
      {0, 0, Op::Move, uia::TextUnit_Line, 1, 1, {4, 4}},
      {13, 13, Op::Move, uia::TextUnit_Line, -1, -1, {4, 4}},
      {0, 1, Op::Move, uia::TextUnit_Paragraph, 2, 2, {12, 16}},
      {0, 0, Op::MoveEnd, uia::TextUnit_Word, 2, 2, {0, 7}},
      {0, 16, Op::MoveStart, uia::TextUnit_Character, 2, 2, {2, 16}},
      {0, 16, Op::MoveEnd, uia::TextUnit_Paragraph, -1, -1, {0, 12}},
      // An endpoint that passes the other takes it along.
      {0, 4, Op::MoveStart, uia::TextUnit_Line, 2, 2, {12, 12}},
  };
  for (const Case& c : cases) {
    uia::ITextRangeProvider* range = Range(c.start, c.end);
    int moved = -99;
    HRESULT result = S_OK;
    switch (c.op) {
      case Op::Expand:
        result = range->ExpandToEnclosingUnit(c.unit);
        moved = 0;
        break;
      case Op::Move:
        result = range->Move(c.unit, c.count, &moved);
        break;
      case Op::MoveStart:
        result =
            range->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_Start, c.unit, c.count, &moved);
        break;
      case Op::MoveEnd:
        result =
            range->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_End, c.unit, c.count, &moved);
        break;
    }
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(moved, c.moved) << c.start << ".." << c.end << " unit " << c.unit;
    EXPECT_EQ(Span(range), c.want) << c.start << ".." << c.end << " unit " << c.unit;
    range->Release();
  }
}

// Another provider's range, as a client may hand one back: it answers
// nothing but what every range answers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// NOLINTBEGIN(readability-identifier-naming): the interface's own names.
class ForeignRange final : public uia::ITextRangeProvider {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Out) override {
    ++asked;
    if (Iid != IID_IUnknown && Iid != uia::kIID_ITextRangeProvider) {
      *Out = nullptr;
      return E_NOINTERFACE;
    }
    *Out = static_cast<uia::ITextRangeProvider*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** /*Result*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* /*Range*/, BOOL* /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CompareEndpoints(uia::TextPatternRangeEndpoint /*Endpoint*/,
                                             ITextRangeProvider* /*Target*/,
                                             uia::TextPatternRangeEndpoint /*Other*/,
                                             int* /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(uia::TextUnit /*Unit*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID /*Attribute*/, VARIANT /*Value*/,
                                          BOOL /*Backward*/,
                                          ITextRangeProvider** /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindText(BSTR /*Text*/, BOOL /*Backward*/, BOOL /*IgnoreCase*/,
                                     ITextRangeProvider** /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID /*Attribute*/,
                                              VARIANT* /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetText(int /*MaxLength*/, BSTR* /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Move(uia::TextUnit /*Unit*/, int /*Count*/, int* /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(uia::TextPatternRangeEndpoint /*Endpoint*/,
                                               uia::TextUnit /*Unit*/, int /*Count*/,
                                               int* /*Result*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MoveEndpointByRange(uia::TextPatternRangeEndpoint /*Endpoint*/,
                                                ITextRangeProvider* /*Target*/,
                                                uia::TextPatternRangeEndpoint /*Other*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Select() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddToSelection() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL /*AlignToTop*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** /*Result*/) override { return E_NOTIMPL; }

  int asked = 0;
};
// NOLINTEND(readability-identifier-naming)
#pragma GCC diagnostic pop

// A range of another provider or of another text area is no range of this
// one: it is refused, and the range that was asked stays as it was.
TEST_F(TextPatternTest, RangesOfOthersAreRefused) {
  uia::ITextRangeProvider* range = Range(3, 9);
  ForeignRange foreign;
  int order = 7;
  EXPECT_EQ(range->CompareEndpoints(uia::TextPatternRangeEndpoint_Start, &foreign,
                                    uia::TextPatternRangeEndpoint_Start, &order),
            E_INVALIDARG);
  EXPECT_EQ(range->MoveEndpointByRange(uia::TextPatternRangeEndpoint_Start, &foreign,
                                       uia::TextPatternRangeEndpoint_End),
            E_INVALIDARG);
  BOOL same = TRUE;
  EXPECT_EQ(range->Compare(&foreign, &same), S_OK);
  EXPECT_EQ(same, FALSE);
  EXPECT_GT(foreign.asked, 0) << "asked what it is before it is used";

  TextView other(parent_, RECT{0, 450, 200, 500}, 101,
                 static_cast<DWORD>(ES_MULTILINE | WS_VSCROLL), font_);
  IRawElementProviderSimple* other_provider = other.AutomationProvider();
  IUnknown* pattern = nullptr;
  other_provider->GetPatternProvider(UIA_TextPatternId, &pattern);
  uia::ITextProvider* other_text = nullptr;
  pattern->QueryInterface(uia::kIID_ITextProvider, reinterpret_cast<void**>(&other_text));
  pattern->Release();
  uia::ITextRangeProvider* theirs = nullptr;
  other_text->get_DocumentRange(&theirs);
  EXPECT_EQ(range->MoveEndpointByRange(uia::TextPatternRangeEndpoint_End, theirs,
                                       uia::TextPatternRangeEndpoint_End),
            E_INVALIDARG);
  EXPECT_EQ(Span(range), std::make_pair(3, 9));
  theirs->Release();
  other_text->Release();
  other_provider->Release();
  range->Release();
}

// Without UI Automation the text area goes on as before: WM_GETOBJECT
// hands out no provider, edits and moves raise nothing, MSAA still answers.
TEST_F(TextViewTest, WithoutUiAutomationNothingIsRaised) {
  // A system without the DLL, where a client would listen if it could.
  struct Without {
    Without() {
      g_without_uia = true;
      g_listening = true;
    }
    ~Without() {
      g_without_uia = false;
      g_listening = false;
    }
    Without(const Without&) = delete;
    Without& operator=(const Without&) = delete;
  } without;
  g_events.clear();
  EXPECT_EQ(SendMessageW(Edit(), WM_GETOBJECT, 0, textedit::win32::uia::kUiaRootObjectId), 0);
  view_->AutomationProvider()->Release();
  Type(L"abc");
  Key(VK_LEFT);
  EXPECT_EQ(Text(), L"abc");
  EXPECT_TRUE(g_events.empty());
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IAccessible* object = nullptr;
  EXPECT_EQ(AccessibleObjectFromWindow(Edit(), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                       reinterpret_cast<void**>(&object)),
            S_OK);
  if (object != nullptr) object->Release();
  CoUninitialize();
}

// The provider's own properties: its name, not the content (which would be
// the window's text), and the text area's place on the screen.
TEST_F(TextPatternTest, NameAndBoundingRectangle) {
  VARIANT name{};
  ASSERT_EQ(provider_->GetPropertyValue(UIA_NamePropertyId, &name), S_OK);
  ASSERT_EQ(name.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(name.bstrVal, SysStringLen(name.bstrVal)), L"Text");
  VariantClear(&name);
  VARIANT bounds{};
  ASSERT_EQ(provider_->GetPropertyValue(UIA_BoundingRectanglePropertyId, &bounds), S_OK);
  ASSERT_EQ(bounds.vt, VT_R8 | VT_ARRAY);
  RECT window{};
  GetWindowRect(Edit(), &window);
  const Box want{static_cast<double>(window.left), static_cast<double>(window.top),
                 static_cast<double>(window.right - window.left),
                 static_cast<double>(window.bottom - window.top)};
  EXPECT_EQ(Boxes(bounds.parray), std::vector<Box>{want});
  // WM_GETOBJECT hands the provider to UI Automation.
  EXPECT_NE(SendMessageW(Edit(), WM_GETOBJECT, 0, uia::kUiaRootObjectId), 0);
}

// The text and selection events, counted by this program's own UI
// Automation functions: raised by the view's provider only while a client
// listens, the selection event whenever the caret or the selection moves,
// however it moved, and only then.
TEST_F(TextPatternTest, TextAndSelectionEvents) {
  struct Restore {
    ~Restore() { g_listening = false; }
  } restore;
  g_events.clear();
  uia::ITextRangeProvider* first_word = Range(0, 4);
  SetText(L"eins zwei");
  Select(9, 9);
  Type(L"x");
  Key(VK_LEFT);
  EXPECT_TRUE(g_events.empty());

  g_listening = true;
  SetClipboard(L"neu");
  struct Step {
    const char* what;
    std::function<void()> run;
    int text_events;
    int selection_events;
  };
  const Step steps[] = {
      {"typing", [this] { Type(L"y"); }, 1, 1},
      {"caret left", [this] { Key(VK_LEFT); }, 0, 1},
      {"Shift+Right", [this] { Key(VK_RIGHT, false, true); }, 0, 1},
      {"EM_SETSEL to the same", [this] { Select(9, 10); }, 0, 0},
      {"EM_SETSEL", [this] { Select(0, 4); }, 0, 1},
      {"scrolling", [this] { SendMessageW(Edit(), WM_VSCROLL, SB_LINEDOWN, 0); }, 0, 0},
      {"focus away and back",
       [this] {
         SetFocus(parent_);
         SetFocus(Edit());
       },
       0, 0},
      {"paste", [this] { Key('V', true); }, 1, 1},
      {"Ctrl+A", [this] { Key('A', true); }, 0, 1},
      {"a write", [this] { SetText(L"anders"); }, 1, 1},
      {"a write with the caret at the start", [this] { SetText(L"wieder anders"); }, 1, 0},
      {"a click",
       [this] {
         SendMessageW(Edit(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 4));
         SendMessageW(Edit(), WM_LBUTTONUP, 0, MAKELPARAM(40, 4));
       },
       0, 1},
      {"the range's Select", [first_word] { first_word->Select(); }, 0, 1},
  };
  for (const Step& step : steps) {
    g_events.clear();
    g_raised_by = nullptr;
    step.run();
    EXPECT_EQ(g_events[uia::kTextChangedEventId], step.text_events) << step.what;
    EXPECT_EQ(g_events[uia::kTextSelectionChangedEventId], step.selection_events) << step.what;
    if (step.text_events + step.selection_events > 0) {
      EXPECT_EQ(g_raised_by, provider_) << step.what;
    }
  }
  first_word->Release();
}

// One line of 16 MiB: the scroll bar's range goes beyond 16 bits, and a
// jump of its thumb shows the middle of the text.
TEST_F(TextViewTest, TheThumbJumpsIntoALongLine) {
  std::wstring text;
  text.reserve(16u << 20);
  while (text.size() < (16u << 20)) text += L"Zeile 1234: Gr\u00fc\u00dfe aus dem Textbereich#";
  SetText(text);
  Pump();
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  ASSERT_NE(GetScrollInfo(Edit(), SB_VERT, &info), FALSE);
  EXPECT_GT(info.nMax, 0xFFFF);
  const int middle = (info.nMax - static_cast<int>(info.nPage) + 1) / 2;
  info.fMask = SIF_POS;
  info.nPos = middle;
  SetScrollInfo(Edit(), SB_VERT, &info, FALSE);
  SendMessageW(Edit(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, middle & 0xFFFF), 0);
  const std::vector<std::ptrdiff_t> starts = view_->VisibleLineStarts();
  ASSERT_FALSE(starts.empty());
  const double at = static_cast<double>(starts.front()) / static_cast<double>(text.size());
  EXPECT_GT(at, 0.45);
  EXPECT_LT(at, 0.55);
  // Ctrl+End shows the end.
  Key(VK_END, true);
  EXPECT_EQ(Selection().first, static_cast<DWORD>(text.size()));
  EXPECT_GT(view_->VisibleLineStarts().back(), static_cast<std::ptrdiff_t>(text.size()) - 200);
}

}  // namespace
