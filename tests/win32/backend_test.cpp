// The Win32 back end in process: the application icon on the window, and
// the default handler's error box (error icon, OK, the title as caption, the
// message as text) for an error raised while a click is handled.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The layer's headers before windows.h, whose macros clash with its names.
#include "FromInteger_win32.h"
#include "Unit1.h"
#include "failing_writes.h"

#include <windows.h>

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
  writes.Fail(2,
              "Zu wenig Arbeitsspeicher f\xC3\xBCr die Gr\xC3\xB6\xC3\x9F"
              "e");
  BoxSeen seen;
  std::thread closer(&ReadAndCloseBox, GetCurrentThreadId(), std::ref(seen));
  // The click as the button reports it; the box runs its own loop meanwhile.
  SendMessageW(button1, BM_CLICK, 0, 0);
  closer.join();
  writes.Stop();

  EXPECT_EQ(seen.caption, L"Kelto Textkonverter");
  EXPECT_EQ(seen.text,
            L"Zu wenig Arbeitsspeicher f\x00FCr die Gr\x00F6\x00DF"
            L"e");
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

}  // namespace
