#pragma once

// What the Windows tests of kelto share with the runner beside RunKelto.

#include <windows.h>

#include <string>
#include <vector>

namespace kelto::test {

// UTF-8 to UTF-16.
std::wstring Widen(const std::string& Text);
// kelto.exe (or the build with the seams of tests), found from the test
// program's own place in the build tree.
std::wstring KeltoPath(bool test_seams = false);
// Starts kelto.exe with Arguments, each quoted for the run time's parser,
// and these standard handles, which it inherits. The handles in the result
// are the caller's to close; throws when the process cannot start.
PROCESS_INFORMATION StartKelto(const std::vector<std::string>& arguments, HANDLE input,
                               HANDLE output, HANDLE error, bool test_seams = false);
// The same with a command line as it is (any UTF-16, a lone surrogate
// included); returns a process of null handles when it cannot start.
PROCESS_INFORMATION StartKeltoCommandLine(std::wstring command_line, HANDLE input, HANDLE output,
                                          HANDLE error);
// Waits for a process that StartKelto started, closes its handles and
// returns its exit status.
DWORD WaitForKelto(const PROCESS_INFORMATION& process);

}  // namespace kelto::test
