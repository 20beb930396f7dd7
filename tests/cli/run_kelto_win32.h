#pragma once

// What the Windows tests of kelto share with the runner beside RunKelto.

#include <string>

namespace kelto::test {

// UTF-8 to UTF-16.
std::wstring Widen(const std::string& Text);
// kelto.exe, found from the test program's own place in the build tree.
std::wstring KeltoPath();

}  // namespace kelto::test
