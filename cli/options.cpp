/*
 * Turns the command line into an Options in one pass from left to right, starting from defaults
 * that mean a conversion of standard input. An unknown option or a second file name ends the pass
 * at once with a German error text, so the options may then be only partly filled.
 */
#include "options.h"

#include <string_view>

namespace kelto::cli {

namespace {
// On Windows "/?" asks for the help, as it does of the system's own commands.
#ifdef _WIN32
constexpr bool kSlashHelp = true;
#else
constexpr bool kSlashHelp = false;
#endif
}  // namespace

ParsedArguments ParseArguments(std::span<const char* const> arguments) {
  ParsedArguments parsed;
  Options& options = parsed.options;
  bool options_ended = false;
  bool have_path = false;
  for (const char* raw : arguments) {
    const std::string_view argument(raw);
    // A lone "-" is too short to be an option and becomes the path; behind "--" even "-d" is a
    // file name.
    const bool is_option = !options_ended && argument.size() > 1 && argument.front() == '-';
    if (kSlashHelp && !options_ended && argument == "/?") {
      options.action = Action::Help;
    } else if (is_option) {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "-d" || argument == "--decode") {
        options.decode = true;
      } else if (argument == "--exact") {
        options.exact = true;
      } else if (argument == "-h" || argument == "--help") {
        options.action = Action::Help;
      } else if (argument == "--version") {
        // Help wins over the version in either order.
        if (options.action != Action::Help) options.action = Action::Version;
      } else {
        parsed.error = "unbekannte Option „" + std::string(argument) + "“";
        return parsed;
      }
    } else if (have_path) {
      parsed.error =
          "nur eine Datei erlaubt, zusätzlich angegeben: „" + std::string(argument) + "“";
      return parsed;
    } else {
      options.path = argument;
      // A separate flag, since the default path "-" can also be given explicitly.
      have_path = true;
    }
  }
  return parsed;
}

}  // namespace kelto::cli
