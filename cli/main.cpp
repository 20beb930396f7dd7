// kelto: turns text into Kelto-Text and back, as a filter from a file or
// standard input to standard output.

#include <new>
#include <span>
#include <string_view>

#include "io.h"
#include "kelto_text.h"
#include "messages.h"
#include "options.h"
#include "piecewise_conversion.h"

namespace {

// Unscoped, so that the values convert to the int that main returns; HelpText names the same four
// numbers to the user.
enum ExitStatus : int { kConverted = 0, kRefused = 1, kWrongUsage = 2, kIoFailure = 3 };

int WriteResult(std::string_view text) {
  kelto::cli::IoError error;
  // The close counts as part of the write: an error reported only then also gives status 3. A
  // failed write skips it, so error keeps the first reason.
  if (!kelto::cli::WriteToStdout(text, error) || !kelto::cli::CloseStdout(error)) {
    kelto::cli::WriteToStderr(kelto::cli::OutputErrorMessage(error));
    return kIoFailure;
  }
  return kConverted;
}

int Convert(const kelto::cli::Options& options) {
  using namespace kelto::cli;
  InputBytes input;
  IoError error;
  if (!ReadAll(options.path, input, error)) {
    WriteToStderr(InputErrorMessage(options.path, error));
    return kIoFailure;
  }
  const std::string_view text = input.View();
  const kelto::LineBreaks breaks =
      options.exact ? kelto::LineBreaks::CrLf : kelto::LineBreaks::Unix;
  if (!options.decode) {
    // The whole text is checked before the first piece is written, so a refused text leaves
    // standard output empty. Decoding skips this check.
    const kelto::RefusedPair refused = kelto::FindRefusedPair(text, breaks);
    if (refused.reason != kelto::Refusal::None) {
      WriteToStderr(RefusalMessage(options.path, refused));
      return kRefused;
    }
  }
  const Direction direction = options.decode ? Direction::ToText : Direction::ToKeltoText;
  // The sink puts the reason of a failed write into this function's error, which
  // OutputErrorMessage reads below.
  const bool written =
      ConvertInPieces(text, direction, breaks, kPieceSize,
                      [&error](std::string_view piece) { return WriteToStdout(piece, error); });
  if (!written || !CloseStdout(error)) {
    WriteToStderr(OutputErrorMessage(error));
    return kIoFailure;
  }
  return kConverted;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelto::cli;
  // Has to come before any output, the usage message included, so that a closed pipe gives an
  // error to report.
  PrepareStandardStreams();
  const std::span<const char* const> command_line(argv,
                                                  static_cast<std::size_t>(argc > 0 ? argc : 0));
  // With argc 0 there is no program name to drop, and subspan(1) of an empty span would be
  // undefined.
  const ParsedArguments parsed =
      ParseArguments(command_line.empty() ? command_line : command_line.subspan(1));
  // Tested before the action: "--help -x" is a wrong usage with status 2, not a help text.
  if (!parsed.error.empty()) {
    WriteToStderr(UsageErrorMessage(parsed.error));
    return kWrongUsage;
  }
  try {
    switch (parsed.options.action) {
      case Action::Help:
        return WriteResult(HelpText());
      case Action::Version:
        return WriteResult(VersionText());
      case Action::Convert:
        break;
    }
    return Convert(parsed.options);
  } catch (const std::bad_alloc&) {
    WriteToStderr(OutOfMemoryMessage());
    return kIoFailure;
  }
}
