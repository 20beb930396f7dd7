#include "messages.h"

#include "kelto_version.h"

namespace kelto::cli {

namespace {

constexpr std::string_view kPrefix = "kelto: ";
constexpr std::string_view kSynopsis = "Aufruf: kelto [-d|--decode] [--exact] [DATEI]\n";

std::string InputName(std::string_view path) {
  return path == "-" ? std::string("Standardeingabe") : std::string(path);
}

std::string Line(std::string_view subject, std::string_view text) {
  std::string line(kPrefix);
  line.append(subject).append(": ").append(text).append("\n");
  return line;
}

}  // namespace

std::string HelpText() {
  std::string text(kSynopsis);
  text +=
      "Wandelt Text in Kelto-Text um, die einzeilige Form, in der „#“ für einen\n"
      "Zeilenumbruch steht und „\\#“ für ein „#“; mit -d wird Kelto-Text wieder zu Text.\n"
      "Liest DATEI oder, ohne DATEI oder mit „-“, die Standardeingabe und schreibt das\n"
      "Ergebnis auf die Standardausgabe.\n"
      "\n"
      "  -d, --decode   Kelto-Text in Text zurückwandeln\n"
      "      --exact    nur CR LF ist ein Zeilenumbruch, und zurückgewandelt wird jedes\n"
      "                 „#“ zu CR LF, wie im Fenster des Textkonverters; ohne diese Option\n"
      "                 gelten LF und CR LF als Zeilenumbruch, und geschrieben wird LF\n"
      "  -h, --help     diese Hilfe anzeigen\n"
      "      --version  die Version anzeigen\n"
      "\n"
      "Ein Text, der schon „\\#“ enthält oder einen Backslash direkt vor einem\n"
      "Zeilenumbruch, wird nicht umgewandelt: Die Ausgabe bleibt leer, und eine Meldung\n"
      "nennt den Grund und die Stelle (Byte-Offset, ab 0 gezählt).\n"
      "\n"
      "Exit-Status: 0 umgewandelt, 1 Text abgelehnt, 2 falscher Aufruf,\n"
      "3 Lese- oder Schreibfehler.\n";
  return text;
}

std::string VersionText() { return "kelto (" KELTO_DISPLAY_NAME ") " KELTO_VERSION "\n"; }

std::string UsageErrorMessage(std::string_view error) {
  std::string text(kPrefix);
  text.append(error).append("\n").append(kSynopsis).append("Mehr dazu: kelto --help\n");
  return text;
}

std::string RefusalMessage(std::string_view path, RefusedPair refused) {
  const std::string_view reason =
      refused.reason == Refusal::EscapedMarker
          ? "Text abgelehnt: enthält schon die maskierte Markierung „\\#“"
          : "Text abgelehnt: enthält einen Backslash direkt vor einem Zeilenumbruch";
  return Line(InputName(path),
              std::string(reason) + " bei Byte-Offset " + std::to_string(refused.offset));
}

std::string InputErrorMessage(std::string_view path, const IoError& error) {
  const std::string_view what =
      error.step == IoStep::Open ? "kann nicht geöffnet werden: " : "kann nicht gelesen werden: ";
  return Line(InputName(path), std::string(what) + error.reason);
}

std::string ChangedWhileReadMessage(std::string_view path) {
  return Line(InputName(path), "hat sich beim Lesen geändert, die Ausgabe ist unvollständig");
}

std::string OutputErrorMessage(const IoError& error) {
  return Line("Standardausgabe", "kann nicht geschrieben werden: " + error.reason);
}

std::string OutOfMemoryMessage() {
  return std::string(kPrefix) + "nicht genug Arbeitsspeicher für die Umwandlung\n";
}

}  // namespace kelto::cli
