// kelto: turns text into Kelto-Text and back, as a filter from a file or
// standard input to standard output.

#include <cstddef>
#include <span>

#include "filter.h"

int main(int argc, char** argv) {
  const std::span<const char* const> command_line(argv,
                                                  static_cast<std::size_t>(argc > 0 ? argc : 0));
  return kelto::cli::RunFilter(command_line.empty() ? command_line : command_line.subspan(1));
}
