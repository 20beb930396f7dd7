// kelto.exe: the filter for Windows. wmain takes the command line in UTF-16,
// so that a file name in any script arrives intact; the filter works in
// WTF-8, UTF-8 that keeps lone surrogates as well.

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Wtf8.h"
#include "filter.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  // WTF-8: a lone surrogate, valid in an NTFS name, survives the way there
  // and back.
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view argument(argv[i]);
    arguments.push_back(
        forms::Utf16ToWtf8({reinterpret_cast<const char16_t*>(argument.data()), argument.size()}));
  }
  std::vector<const char*> pointers(arguments.size());
  std::transform(arguments.begin(), arguments.end(), pointers.begin(),
                 [](const std::string& argument) { return argument.c_str(); });
  return kelto::cli::RunFilter(pointers);
}
