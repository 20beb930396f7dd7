// Start-up: the application object, its title, the main window from its
// form resource, and the message loop until the window is closed.

#include <exception>

#include "Forms.h"
#include "Unit1.h"

#ifndef _WIN32
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "kelto_version.h"
#endif

namespace {

int RunWindow() {
  try {
    Application->Initialize();
    Application->Title = "Kelto Textkonverter";
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& e) {
    Application->ShowException(e);
    Application->Finalize();
    return 1;
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int main() { return RunWindow(); }
#else
namespace {

// As desktop programs on Linux do, the window program answers --help and
// --version on the terminal and ends; every other argument is ignored, and
// the window opens as without it.
constexpr std::string_view kHelp =
    "Aufruf: kelto-textkonverter [--help | --version]\n"
    "\n"
    "Öffnet das Fenster des Kelto Textkonverters. Ein Text im Textfeld wird mit\n"
    "„Text zu Kelto-Text konvertieren“ zu einzeiligem Kelto-Text, in dem „#“ für\n"
    "einen Zeilenumbruch steht und „\\#“ für ein „#“, und mit „Kelto-Text zu Text\n"
    "konvertieren“ wieder zu Zeilen.\n"
    "\n"
    "      --help     diese Hilfe anzeigen und beenden\n"
    "      --version  die Version anzeigen und beenden\n"
    "\n"
    "Andere Argumente werden nicht beachtet. Dieselben Umwandlungen für Dateien\n"
    "und Skripte bietet der Filter kelto (man kelto).\n";
constexpr std::string_view kVersion =
    "kelto-textkonverter (" KELTO_DISPLAY_NAME ") " KELTO_VERSION "\n";

// The exit status when an argument asks for a text instead of the window;
// -1 when none does.
int AnswerTextArgument(std::span<char* const> arguments) {
  for (const char* argument : arguments) {
    std::string_view text;
    if (std::strcmp(argument, "--help") == 0) {
      text = kHelp;
    } else if (std::strcmp(argument, "--version") == 0) {
      text = kVersion;
    } else {
      continue;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      std::fputs("kelto-textkonverter: Die Ausgabe ließ sich nicht schreiben.\n", stderr);
      return 1;
    }
    return 0;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> command_line(argv, static_cast<std::size_t>(argc));
  if (const int status =
          AnswerTextArgument(command_line.empty() ? command_line : command_line.subspan(1));
      status >= 0) {
    return status;
  }
  return RunWindow();
}
#endif
