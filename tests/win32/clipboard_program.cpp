// Another program at the clipboard, for the text area's tests:
//   kelto_clipboard_program read FILE    writes the clipboard's text (up to
//                                        its NUL) to FILE as UTF-16LE; exit
//                                        code 1 when it holds none
//   kelto_clipboard_program write FILE   puts FILE's UTF-16LE text on it

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int Read(const char* path) {
  if (OpenClipboard(nullptr) == FALSE) return 2;
  std::wstring text;
  bool found = false;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      const std::size_t room = GlobalSize(data) / sizeof(wchar_t);
      std::size_t length = 0;
      while (length < room && units[length] != L'\0') ++length;
      text.assign(units, length);
      found = true;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 2;
  const std::size_t written = std::fwrite(text.data(), sizeof(wchar_t), text.size(), out);
  const bool closed = std::fclose(out) == 0;
  if (written != text.size() || !closed) return 2;
  return found ? 0 : 1;
}

int Write(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return 2;
  std::wstring text;
  wchar_t unit = 0;
  while (std::fread(&unit, sizeof unit, 1, in) == 1) text += unit;
  std::fclose(in);
  if (OpenClipboard(nullptr) == FALSE) return 2;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* units = static_cast<wchar_t*>(memory == nullptr ? nullptr : GlobalLock(memory));
  bool set = false;
  if (units != nullptr) {
    text.copy(units, text.size());
    units[text.size()] = L'\0';
    GlobalUnlock(memory);
    set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!set) GlobalFree(memory);
  }
  CloseClipboard();
  return set ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "read") return Read(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "write") return Write(argv[2]);
  std::fprintf(stderr, "usage: kelto_clipboard_program read|write FILE\n");
  return 2;
}
