/*
 * Builds the filter's German texts as UTF-8 strings and leaves the writing to the caller. Messages
 * about the input or output go through one helper that puts the prefix and a subject before the
 * text and ends the line, while the usage and memory messages, which have no subject, add the
 * prefix themselves. The functions keep no state, so they can be called in any order.
 */
#include "messages.h"

#include "kelto_version.h"

namespace kelto::cli {

namespace {

constexpr std::string_view kPrefix = "kelto: ";
// Ends with its own line break, because both the help and the usage message continue directly
// behind it.
constexpr std::string_view kSynopsis = "Aufruf: kelto [-d|--decode] [--exact] [DATEI]\n";

std::string InputName(std::string_view path) {
  return path == "-" ? std::string("Standardeingabe") : std::string(path);
}

// Adds the only line break, so text must come without one. Subject "a.txt" and text "x" give
// "kelto: a.txt: x".
std::string Line(std::string_view subject, std::string_view text) {
  std::string line(kPrefix);
  line.append(subject).append(": ").append(text).append("\n");
  return line;
}

}  // namespace

// The platform comes in as arguments instead of being tested here, so either variant can be built
// on any system. A value other than CrLf is shown as LF.
std::string HelpText(LineBreaks text_mode_breaks, bool windows) {
  const std::string_view written = text_mode_breaks == LineBreaks::CrLf ? "CR LF" : "LF";
  std::string text(kSynopsis);
  text +=
      "Wandelt Text in Kelto-Text um („#“ steht für einen Zeilenumbruch, „\\#“ für\n"
      "ein „#“), mit -d zurück; liest DATEI oder die Standardeingabe („-“), schreibt\n"
      "auf die Standardausgabe. Ein Text mit „\\#“ oder einem Backslash direkt vor\n"
      "einem Zeilenumbruch wird abgelehnt und die Ausgabe bleibt leer.\n"
      "\n"
      "Optionen:\n"
      "  -d, --decode   Kelto-Text in Text zurückwandeln\n"
      "      --exact    die Bytes wie im Fenster: nur CR LF ist ein Zeilenumbruch,\n"
      "                 kein Zeilenende wird angefügt oder weggenommen\n";
  text += windows ? "  -h, --help     diese Hilfe anzeigen (auch /?)\n"
                  : "  -h, --help     diese Hilfe anzeigen\n";
  text +=
      "      --version  die Version anzeigen\n"
      "      --         was folgt, ist der Name der Datei\n"
      "\n"
      "Textmodus (ohne --exact): LF und CR LF sind Zeilenumbrüche, der Kelto-Text\n"
      "endet mit einem Zeilenende, zurück wird jeder Zeilenumbruch zu ";
  // Completes the sentence that the literal above leaves open after "zu "; the next literal begins
  // with its full stop, so the three appends must keep their order.
  text.append(written);
  text +=
      ". Text in\n"
      "UTF-16 mit Byte-Order-Markierung wird als UTF-16 umgewandelt.\n"
      "\n"
      "Exit-Status: 0 umgewandelt, 1 Text abgelehnt, 2 falscher Aufruf,\n"
      "3 Lese- oder Schreibfehler. Status 3 auch, wenn die Eingabe die Ausgabedatei\n"
      "ist, sich beim Lesen ändert oder der Speicher nicht reicht. Schließt der Leser\n"
      "die Pipe, endet kelto ohne Meldung. ";
  text += windows ? "Mehr dazu: die Handbuchseite kelto(1)\n" : "Mehr dazu: man kelto\n";
  return text;
}

// The compiler joins these neighbouring literals, which works only while both macros expand to
// string literals.
std::string VersionText() { return "kelto (" KELTO_DISPLAY_NAME ") " KELTO_VERSION "\n"; }

// Gives three lines: the prefixed reason, the synopsis and the pointer to --help.
std::string UsageErrorMessage(std::string_view error) {
  std::string text(kPrefix);
  text.append(error).append("\n").append(kSynopsis).append("Mehr dazu: kelto --help\n");
  return text;
}

std::string RefusalMessage(std::string_view path, Refusal refusal, std::uint64_t offset,
                           bool utf16) {
  // Every value but EscapedMarker gets the backslash text, even None, so call this only for a real
  // refusal; a further kind of refusal would need its own branch.
  const std::string_view reason =
      refusal == Refusal::EscapedMarker
          ? "Text abgelehnt: enthält schon die maskierte Markierung „\\#“"
          : "Text abgelehnt: enthält einen Backslash direkt vor einem Zeilenumbruch";
  return Line(InputName(path), std::string(reason) +
                                   (utf16 ? " bei UTF-16-Offset " : " bei Byte-Offset ") +
                                   std::to_string(offset));
}

std::string OddUtf16Message(std::string_view path) {
  return Line(
      InputName(path),
      "UTF-16-Text mit einer ungeraden Zahl von Bytes, das letzte Zeichen ist unvollständig");
}

std::string InputErrorMessage(std::string_view path, const IoError& error) {
  // Only a failed Open has its own wording; any other step is reported as a failure to read.
  const std::string_view what =
      error.step == IoStep::Open ? "kann nicht geöffnet werden: " : "kann nicht gelesen werden: ";
  // The copy into a std::string is needed because a string_view cannot be joined to a string with
  // + in C++20.
  return Line(InputName(path), std::string(what) + error.reason);
}

std::string ChangedWhileReadMessage(std::string_view path) {
  return Line(InputName(path), "hat sich beim Lesen geändert, die Ausgabe ist unvollständig");
}

std::string SameFileMessage(std::string_view path) {
  return Line(InputName(path), "Eingabedatei ist auch die Ausgabedatei");
}

// Does not look at error.step, so a failure to write and one found at the close read the same.
std::string OutputErrorMessage(const IoError& error) {
  return Line("Standardausgabe", "kann nicht geschrieben werden: " + error.reason);
}

std::string OutOfMemoryMessage() {
  return std::string(kPrefix) + "nicht genug Arbeitsspeicher für die Umwandlung\n";
}

}  // namespace kelto::cli
