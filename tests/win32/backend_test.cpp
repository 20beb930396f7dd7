// The Win32 back end in process: the application icon on the window, the
// default handler's error box (error icon, OK, the title as caption, the
// message as text) for an error raised while a click is handled and for a
// text that the edit control refuses, the memo's properties and the form's
// colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The layer's headers before windows.h, whose macros clash with its names.
#include "Backend.h"
#include "FormReader.h"
#include "FromInteger.h"
#include "Unit1.h"
#include "failing_writes.h"

#include <windows.h>
// windows.h first.
#include <commctrl.h>

namespace {

using forms::win32::FromInteger;

std::intptr_t AsInteger(const void* pointer) { return reinterpret_cast<std::intptr_t>(pointer); }

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  return name;
}

// What the message box showed, read by a second thread while it is up.
struct BoxSeen {
  std::wstring caption;
  std::wstring text;
  std::vector<std::wstring> buttons;
  bool icon = false;  // the system's error icon
};

BOOL CALLBACK InspectChild(HWND child, LPARAM seen_param) {
  auto& seen = *FromInteger<BoxSeen*>(seen_param);
  const std::wstring name = ClassOf(child);
  if (name == L"Button") {
    seen.buttons.push_back(TextOf(child));
  } else if (name == L"Static") {
    if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      seen.icon = FromInteger<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) ==
                  LoadIconW(nullptr, IDI_ERROR);
    } else if (!TextOf(child).empty()) {
      seen.text = TextOf(child);
    }
  }
  return TRUE;
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  if (ClassOf(window) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  *FromInteger<HWND*>(found) = window;
  return FALSE;
}

BOOL CALLBACK FindForm(HWND window, LPARAM found) {
  if (ClassOf(window) != L"KeltoForm") return TRUE;
  *FromInteger<HWND*>(found) = window;
  return FALSE;
}

// The form window of this test, not of a program that another test runs.
HWND OwnFormWindow() {
  HWND window = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindForm, AsInteger(&window));
  return window;
}

BOOL CALLBACK FindButton1(HWND child, LPARAM found) {
  if (TextOf(child) != L"Text zu Kelto-Text konvertieren") return TRUE;
  *FromInteger<HWND*>(found) = child;
  return FALSE;
}

// Waits for a message box of that thread, reads it and presses its OK.
void ReadAndCloseBox(DWORD thread, BoxSeen& seen) {
  HWND box = nullptr;
  for (int i = 0; i < 200 && box == nullptr; ++i) {
    EnumThreadWindows(thread, &FindDialog, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr) Sleep(50);
  }
  if (box == nullptr) return;
  seen.caption = TextOf(box);
  EnumChildWindows(box, &InspectChild, reinterpret_cast<LPARAM>(&seen));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST(Win32Backend, WindowCarriesTheApplicationIcon) {
  Application->Initialize();
  Application->CreateForm(Form1);
  HWND window = OwnFormWindow();
  ASSERT_NE(window, nullptr);
  const auto main_icon = FromInteger<HICON>(
      AsInteger(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 0, 0, LR_SHARED)));
  ASSERT_NE(main_icon, nullptr);
  EXPECT_EQ(FromInteger<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)), main_icon);
  EXPECT_NE(FromInteger<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), nullptr);
  Application->Finalize();
}

TEST(Win32Backend, ErrorInTheSecondPassShowsTheBoxLeavesTheTextEscapedAndTheLoopGoesOn) {
  FailingWrites writes;
  Application->Initialize();
  Application->Title = "Kelto Textkonverter";
  Application->CreateForm(Form1);
  Form1->Show();
  Application->ProcessMessages();
  HWND window = OwnFormWindow();
  ASSERT_NE(window, nullptr);
  HWND button1 = nullptr;
  EnumChildWindows(window, &FindButton1, reinterpret_cast<LPARAM>(&button1));
  ASSERT_NE(button1, nullptr);

  Form1->Memo1->SetText("a#b\r\nc");
  writes.Fail(2, std::make_exception_ptr(std::bad_alloc()));
  BoxSeen seen;
  std::thread closer(&ReadAndCloseBox, GetCurrentThreadId(), std::ref(seen));
  // The click as the button reports it; the box runs its own loop meanwhile.
  SendMessageW(button1, BM_CLICK, 0, 0);
  closer.join();
  writes.Stop();

  EXPECT_EQ(seen.caption, L"Kelto Textkonverter");
  EXPECT_EQ(seen.text,
            L"Nicht gen\x00FCgend Arbeitsspeicher, um den Vorgang abzuschlie\x00DF"
            L"en.");
  EXPECT_TRUE(seen.icon) << "the error icon";
  EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(Form1->Memo1->Text(), "a\\#b\r\nc") << "first pass written, second not";

  // The loop goes on: the other command turns the text back.
  ASSERT_TRUE(IsWindow(window));
  SendMessageW(GetNextDlgTabItem(window, button1, FALSE), BM_CLICK, 0, 0);
  EXPECT_EQ(Form1->Memo1->Text(), "a#b\r\nc");
  Application->Finalize();
  EXPECT_FALSE(IsWindow(window)) << "the application frees its window";
}

// A TForm1 from the embedded form resource, or from Resource; Add may put
// more components on it before its window is created. Shown, with the
// messages handled that showing it brings.
std::unique_ptr<TForm1> ShownForm(const std::function<void(TForm1&)>& Add = {},
                                  std::string Resource = {}) {
  Application->Initialize();
  if (Resource.empty()) Resource = Application->Platform().FormResource("TFORM1");
  auto form = std::make_unique<TForm1>(Application);
  forms::ReadForm(*form, Resource);
  if (Add) Add(*form);
  form->CreateHandle();
  form->Show();
  Application->ProcessMessages();
  return form;
}

// The form's controls in the order of creation, which is the tab order.
std::vector<HWND> Children(HWND window) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// A memo made in code, in the free strip between the text area and the
// buttons; the form owns it.
TMemo* AddMemo(TForm1& form, const char* name, int left, int tab_order) {
  auto* memo = new TMemo(&form);
  memo->Name = name;
  memo->Left = left;
  memo->Top = 448;
  memo->Width = 150;
  memo->Height = 40;
  memo->TabOrder = tab_order;
  return memo;
}

// A key as the keyboard sends it to the focused control, through the loop
// and its dialog manager, which translates it into WM_CHAR.
void PressKey(HWND focused, WORD key) {
  const auto scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(focused, WM_KEYDOWN, key, scan | 1);
  PostMessageW(focused, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001U) | scan);
  Application->ProcessMessages();
}

void TypeText(HWND focused, const std::wstring& text) {
  for (const wchar_t ch : text) PostMessageW(focused, WM_CHAR, ch, 1);
  Application->ProcessMessages();
}

bool SetClipboardText(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  return set;
}

TEST(Win32Backend, MemoPropertiesSetInCodeChangeWhatTheTextAreaDoes) {
  TMemo* fixed = nullptr;
  TMemo* limited = nullptr;
  auto form = ShownForm([&](TForm1& f) {
    fixed = AddMemo(f, "Fixed", 0, 3);
    fixed->WordWrap = false;
    fixed->ReadOnly = true;
    fixed->WantTabs = true;
    fixed->MaxLength = 4;
    limited = AddMemo(f, "Limited", 600, 4);
    limited->WantTabs = true;
    limited->MaxLength = 4;
  });
  HWND window = OwnFormWindow();
  const std::vector<HWND> children = Children(window);
  ASSERT_EQ(children.size(), 5U);
  HWND memo1 = children[0], fixed_edit = children[3], limited_edit = children[4];
  // Without word wrap the memo is the system's edit control; with it, the
  // edit control or the text area of our own.
  ASSERT_EQ(ClassOf(fixed_edit), L"Edit");
  ASSERT_TRUE(ClassOf(limited_edit) == L"Edit" || ClassOf(limited_edit) == L"KeltoTextView");

  // Without word wrap a long line stays one line; the program's writes are
  // not limited by MaxLength.
  std::string line;
  for (int i = 0; i < 60; ++i) line += "wort ";
  fixed->SetText(line);
  form->Memo1->SetText(line);
  EXPECT_EQ(fixed->Text(), line);
  EXPECT_EQ(SendMessageW(fixed_edit, EM_GETLINECOUNT, 0, 0), 1);
  EXPECT_GT(SendMessageW(memo1, EM_GETLINECOUNT, 0, 0), 1);

  // Read-only: keys change nothing; WantTabs keeps Tab in the text area.
  SetFocus(fixed_edit);
  TypeText(fixed_edit, L"xy");
  PressKey(fixed_edit, VK_RETURN);
  PressKey(fixed_edit, VK_TAB);
  EXPECT_EQ(GetFocus(), fixed_edit);
  EXPECT_EQ(fixed->Text(), line);
  PressKey(fixed_edit, VK_ESCAPE);
  EXPECT_TRUE(IsWindowVisible(window)) << "Escape closes nothing";

  // MaxLength 4: typing stops there, a line break counting two; a paste is
  // cut to what fits.
  SetFocus(limited_edit);
  TypeText(limited_edit, L"ab");
  PressKey(limited_edit, VK_TAB);
  EXPECT_EQ(GetFocus(), limited_edit);

  TypeText(limited_edit, L"cdef");
  EXPECT_EQ(limited->Text(), "ab\tc");
  PressKey(limited_edit, VK_BACK);
  PressKey(limited_edit, VK_BACK);
  PressKey(limited_edit, VK_RETURN);
  PressKey(limited_edit, VK_RETURN);
  EXPECT_EQ(limited->Text(), "ab\r\n");
  SendMessageW(limited_edit, EM_SETSEL, 0, -1);
  ASSERT_TRUE(SetClipboardText(L"123456"));
  SendMessageW(limited_edit, WM_PASTE, 0, 0);
  EXPECT_EQ(limited->Text(), "1234");

  form.reset();
  Application->Finalize();
}

TEST(Win32Backend, TheFormsColorsShowBehindTheControlsAndInTheText) {
  struct Case {
    const char *color, *font_color;
    int background, text;
  };
  const std::vector<Case> cases = {
      {"clBtnFace", "clWindowText", COLOR_BTNFACE, COLOR_WINDOWTEXT},  // as designed
      {"clWindowText", "clBtnFace", COLOR_WINDOWTEXT, COLOR_BTNFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.color) + " and " + c.font_color);
    Application->Initialize();
    std::string resource = Application->Platform().FormResource("TFORM1");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"Color = clBtnFace", c.color},
          {"Font.Color = clWindowText", c.font_color}}) {
      const std::size_t at = resource.find(from);
      ASSERT_NE(at, std::string::npos);
      resource.replace(at, from.size(), from.substr(0, from.find('=') + 2) + to);
    }
    auto form = ShownForm({}, resource);
    HWND window = OwnFormWindow();
    ASSERT_NE(window, nullptr);
    HWND memo1 = GetWindow(window, GW_CHILD);

    // What the system asks of the form as it paints: its background, and
    // the colours of the text area's text.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(GetPixel(dc, 4, 4), GetSysColor(c.background));
    SendMessageW(window, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), AsInteger(memo1));
    EXPECT_EQ(GetTextColor(dc), GetSysColor(c.text));
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);

    form.reset();
    Application->Finalize();
  }
}

// Makes the edit control refuse the next text it is given (by WM_SETTEXT
// or WM_PASTE), as it does when it has no memory for it: it keeps its text
// and tells its parent EN_ERRSPACE. Windows' WM_SETTEXT then answers FALSE,
// Wine's TRUE.
struct Refusal {
  UINT message = WM_SETTEXT;
  bool notify = true;
  LRESULT answer = FALSE;
  bool refused = false;
  int later_writes = 0;  // WM_SETTEXT after the refusal
};

LRESULT CALLBACK Refuse(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR /*id*/,
                        DWORD_PTR refusal_data) {
  auto& refusal = *FromInteger<Refusal*>(static_cast<std::intptr_t>(refusal_data));
  if (message == refusal.message && !refusal.refused) {
    refusal.refused = true;
    if (refusal.notify) {
      SendMessageW(GetParent(edit), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(edit), EN_ERRSPACE),
                   AsInteger(edit));
    }
    return refusal.answer;
  }
  if (message == WM_SETTEXT && refusal.refused) ++refusal.later_writes;
  return DefSubclassProc(edit, message, wparam, lparam);
}

const std::wstring kOutOfMemory =
    L"Nicht gen\x00FCgend Arbeitsspeicher, um den Vorgang abzuschlie\x00DF"
    L"en.";

// A first pass that the control refuses is an error: the box says so, the
// text stays as it was, and the second pass never runs on it.
TEST(Win32Backend, ARefusedWriteShowsTheBoxAndLeavesTheText) {
  struct Case {
    const char* how;
    bool notify;
    LRESULT answer;
  };
  const std::vector<Case> cases = {
      {"EN_ERRSPACE and FALSE", true, FALSE},
      {"FALSE only", false, FALSE},
      {"EN_ERRSPACE only", true, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Application->Title = "Kelto Textkonverter";
    auto form = ShownForm();
    const std::vector<HWND> children = Children(OwnFormWindow());
    ASSERT_EQ(children.size(), 3U);
    HWND edit = children[0], button1 = children[1], button2 = children[2];
    if (ClassOf(edit) != L"Edit") GTEST_SKIP() << "the memo is the text area of our own";
    form->Memo1->SetText("a#b\r\nc");
    Refusal refusal{WM_SETTEXT, c.notify, c.answer};
    SetWindowSubclass(edit, &Refuse, 1, reinterpret_cast<DWORD_PTR>(&refusal));
    BoxSeen seen;
    std::thread closer(&ReadAndCloseBox, GetCurrentThreadId(), std::ref(seen));
    SendMessageW(button1, BM_CLICK, 0, 0);
    closer.join();
    RemoveWindowSubclass(edit, &Refuse, 1);

    EXPECT_TRUE(refusal.refused);
    EXPECT_EQ(refusal.later_writes, 0) << "no second pass";
    EXPECT_EQ(seen.caption, L"Kelto Textkonverter");
    EXPECT_EQ(seen.text, kOutOfMemory);
    EXPECT_EQ(form->Memo1->Text(), "a#b\r\nc");
    // The loop goes on: the other command converts the text as it was.
    SendMessageW(button2, BM_CLICK, 0, 0);
    EXPECT_EQ(form->Memo1->Text(), "a\r\nb\r\nc");
    form.reset();
    Application->Finalize();
  }
}

// A paste that the control has no memory for is not passed over in silence.
TEST(Win32Backend, ARefusedPasteShowsTheBox) {
  Application->Title = "Kelto Textkonverter";
  auto form = ShownForm();
  HWND edit = GetWindow(OwnFormWindow(), GW_CHILD);
  if (ClassOf(edit) != L"Edit") GTEST_SKIP() << "the memo is the text area of our own";
  form->Memo1->SetText("vorher");
  ASSERT_TRUE(SetClipboardText(L"eingef\x00FCgt"));
  Refusal refusal{WM_PASTE, true, 0};
  SetWindowSubclass(edit, &Refuse, 1, reinterpret_cast<DWORD_PTR>(&refusal));
  BoxSeen seen;
  std::thread closer(&ReadAndCloseBox, GetCurrentThreadId(), std::ref(seen));
  SendMessageW(edit, WM_PASTE, 0, 0);
  closer.join();
  RemoveWindowSubclass(edit, &Refuse, 1);

  EXPECT_EQ(seen.caption, L"Kelto Textkonverter");
  EXPECT_EQ(seen.text, kOutOfMemory);
  EXPECT_EQ(form->Memo1->Text(), "vorher");
  // Without the refusal the same paste goes in.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(form->Memo1->Text(), "eingef\xC3\xBCgt");
  form.reset();
  Application->Finalize();
}

}  // namespace
