// Finds a top-level window by its title, as a user finds the program that
// was installed, and closes it as the user would.
//
//   find_window.exe TITLE
//
// Exit status 0: the window came within 60 seconds, and its process ended
// after the window was asked to close; 1: no such window; 2: its process
// went on.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: find_window.exe TITLE\n", stderr);
    return 1;
  }
  const wchar_t* title = argv[1];
  HWND window = nullptr;
  for (int i = 0; i < 600 && window == nullptr; ++i) {
    window = FindWindowW(nullptr, title);
    if (window == nullptr) Sleep(100);
  }
  if (window == nullptr) {
    std::fputs("no window with that title\n", stderr);
    return 1;
  }
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
  PostMessageW(window, WM_CLOSE, 0, 0);
  const bool ended = process != nullptr && WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
  if (process != nullptr) CloseHandle(process);
  if (!ended) {
    std::fputs("the window's process did not end\n", stderr);
    return 2;
  }
  std::puts("found and closed");
  return 0;
}
