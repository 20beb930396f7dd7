#pragma once

#include <span>

namespace kelto::cli {

enum ExitStatus : int { kConverted = 0, kRefused = 1, kWrongUsage = 2, kIoFailure = 3 };

// The whole filter: the command line without the program name, in UTF-8.
// Returns the exit status.
int RunFilter(std::span<const char* const> arguments);

}  // namespace kelto::cli
