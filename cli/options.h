#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelto::cli {

enum class Action : std::uint8_t { Convert, Help, Version };

struct Options {
  Action action = Action::Convert;
  bool decode = false;
  bool exact = false;
  std::string path = "-";  // "-" is standard input
};

struct ParsedArguments {
  Options options;
  std::string error;  // not empty: wrong usage, in German
};

// The command line without the program name.
ParsedArguments ParseArguments(std::span<const char* const> arguments);

}  // namespace kelto::cli
