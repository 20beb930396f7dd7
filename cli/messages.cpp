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

std::string HelpText(LineBreaks text_mode_breaks, bool maps_output_files) {
  const std::string_view written = text_mode_breaks == LineBreaks::CrLf ? "CR LF" : "LF";
  std::string text(kSynopsis);
  text +=
      "       kelto -h|--help\n"
      "       kelto --version\n"
      "Wandelt Text in Kelto-Text um, die einzeilige Form, in der „#“ für einen\n"
      "Zeilenumbruch steht und „\\#“ für ein „#“; mit -d wird Kelto-Text wieder zu Text.\n"
      "Gelesen wird DATEI oder, ohne DATEI oder mit „-“, die Standardeingabe; das\n"
      "Ergebnis geht auf die Standardausgabe. Jedes Byte ist erlaubt, auch NUL.\n"
      "\n"
      "Ein Text, der schon „\\#“ enthält oder einen Backslash direkt vor einem\n"
      "Zeilenumbruch, wird nicht umgewandelt, denn er käme nicht unverändert zurück:\n"
      "Die Ausgabe bleibt leer, und eine Meldung nennt den Grund und die Stelle\n"
      "(Byte-Offset, ab 0 gezählt).\n"
      "\n"
      "Optionen:\n"
      "  -d, --decode   Kelto-Text in Text zurückwandeln\n"
      "      --exact    genau wie im Fenster des Textkonverters: nur CR LF ist ein\n"
      "                 Zeilenumbruch, jedes „#“ wird zu CR LF, und kein Zeilenende\n"
      "                 wird angefügt oder weggenommen\n"
      "  -h, --help     diese Hilfe anzeigen\n"
      "      --version  die Version anzeigen\n"
      "      --         was folgt, ist keine Option, sondern der Name der Datei\n"
      "\n"
      "Textmodus (ohne --exact), für Textdateien: LF und CR LF sind Zeilenumbrüche.\n"
      "Der Kelto-Text endet mit einem Zeilenende, LF (CR LF, wenn er selbst mit CR\n"
      "endet); eine leere Eingabe bleibt leer. Beim Zurückwandeln gilt ein letztes LF\n"
      "oder CR LF der Eingabe als Zeilenende, nicht als Inhalt, und jeder\n"
      "Zeilenumbruch wird als ";
  text.append(written);
  text +=
      " geschrieben. So gibt „kelto DATEI | kelto -d“ jede\n"
      "angenommene Datei mit ";
  text.append(written);
  text +=
      "-Zeilenumbrüchen genau zurück.\n"
      "Exakter Modus (--exact): Die Bytes, wie sie sind: nur CR LF ist ein\n"
      "Zeilenumbruch und wird zu „#“, ein einzelnes LF oder CR bleibt, wie es ist, und\n"
      "beim Zurückwandeln wird jedes „#“ zu CR LF. Das Ergebnis ist genau das der\n"
      "Befehle im Fenster.\n"
      "\n"
      "Exit-Status: 0 umgewandelt, 1 Text abgelehnt, 2 falscher Aufruf,\n"
      "3 Lese- oder Schreibfehler, auch eine Datei, die sich beim Lesen ändert.\n"
      "Ein Fehler beim Schreiben endet nie mit Status 0.\n"
      "\n"
      "Beispiele:\n"
      "  kelto brief.txt > brief.kelto             eine Datei umwandeln\n"
      "  cat brief.kelto | kelto -d > brief.txt    aus einer Pipe zurückwandeln\n"
      "  kelto brief.txt | kelto -d                hin und zurück: derselbe Text\n"
      "\n"
      "Speicher: Eine Datei wird in den Speicher eingeblendet und Stück für Stück\n"
      "umgewandelt und geschrieben. Aus einer Pipe wird Kelto-Text beim Lesen\n"
      "umgewandelt, mit gleichbleibend wenig Speicher; Text dagegen wird ganz gelesen,\n"
      "bevor etwas geschrieben wird, denn ein abgelehnter Text lässt die Ausgabe leer:\n"
      "Dann braucht kelto so viel Speicher, wie der Text lang ist.\n";
  if (maps_output_files) {
    text +=
        "Geht die Standardausgabe in eine gewöhnliche Datei, die nicht zum Anhängen\n"
        "geöffnet ist, legt kelto das Ergebnis einer Datei oder eines ganz gelesenen\n"
        "Textes auf mehreren Kernen direkt in ihre Seiten. Der Platz dafür wird vorher\n"
        "reserviert: Ist die Platte voll, wird das gemeldet, bevor etwas geschrieben\n"
        "ist, und die Datei bleibt, wie sie war.\n";
  }
  return text;
}

std::string VersionText() { return "kelto (" KELTO_DISPLAY_NAME ") " KELTO_VERSION "\n"; }

std::string UsageErrorMessage(std::string_view error) {
  std::string text(kPrefix);
  text.append(error).append("\n").append(kSynopsis).append("Mehr dazu: kelto --help\n");
  return text;
}

std::string RefusalMessage(std::string_view path, Refusal refusal, std::uint64_t offset,
                           bool utf16) {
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
  const std::string_view what =
      error.step == IoStep::Open ? "kann nicht geöffnet werden: " : "kann nicht gelesen werden: ";
  return Line(InputName(path), std::string(what) + error.reason);
}

std::string ChangedWhileReadMessage(std::string_view path) {
  return Line(InputName(path), "hat sich beim Lesen geändert, die Ausgabe ist unvollständig");
}

std::string SameFileMessage(std::string_view path) {
  return Line(InputName(path), "Eingabedatei ist auch die Ausgabedatei");
}

std::string OutputErrorMessage(const IoError& error) {
  return Line("Standardausgabe", "kann nicht geschrieben werden: " + error.reason);
}

std::string OutOfMemoryMessage() {
  return std::string(kPrefix) + "nicht genug Arbeitsspeicher für die Umwandlung\n";
}

}  // namespace kelto::cli
