#include "filter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <thread>

#include "kelto_io.h"
#include "kelto_text.h"
#include "messages.h"
#include "options.h"
#include "piecewise_conversion.h"
#include "streaming.h"

namespace kelto::cli {

namespace {

// Beyond this the writing, not the converting, sets the pace.
constexpr unsigned kMaxThreads = 8;
// What one read from a pipe takes at most, and how much room the growing
// buffer keeps ahead of it.
constexpr std::size_t kReadSize = std::size_t{1} << 20;

PieceOptions ConversionOptions() {
  PieceOptions options;
  options.threads = std::clamp(std::thread::hardware_concurrency(), 1U, kMaxThreads);
  return options;
}

// Standard output with what the filter needs to know about it afterwards.
class Output {
 public:
  bool Write(std::string_view bytes) {
    Wrote(bytes);
    return bytes.empty() || WriteToStdout(bytes, error_);
  }

  // Bytes that went out another way.
  void Wrote(std::string_view bytes) {
    if (bytes.empty()) return;
    last_byte_ = bytes.back();
    wrote_ = true;
  }

  // Text mode: Kelto-Text is a line of a text file and ends with a line end.
  // After a final CR (a lone CR of the text) the line end is CR LF, since
  // the decoder takes a final CR LF as a line end as well.
  bool EndLine() {
    if (!wrote_) return true;
    return Write(last_byte_ == '\r' ? "\r\n" : "\n");
  }

  // Reports a failure itself.
  int Close() {
    if (!CloseStdout(error_)) return Failed();
    return kConverted;
  }

  int Failed() const { return Failed(error_); }

  // A reader that closed the pipe ends the filter without a word, as it
  // ends the other filters.
  static int Failed(const IoError& error) {
    if (error.reader_gone) {
      EndForClosedPipe();
    } else {
      WriteToStderr(OutputErrorMessage(error));
    }
    return kIoFailure;
  }

 private:
  IoError error_;
  bool wrote_ = false;
  char last_byte_ = '\0';
};

int ChangedWhileRead(const std::string& path) {
  WriteToStderr(ChangedWhileReadMessage(path));
  return kIoFailure;
}

Direction DirectionOf(const Options& options) {
  return options.decode ? Direction::ToText : Direction::ToKeltoText;
}

int EndText(const Options& options, Output& output) {
  if (!options.decode && !options.exact && !output.EndLine()) return output.Failed();
  return output.Close();
}

// Into the pages of the output file, reserved for the plan and the line
// end, each piece converted on its own thread and put at its place.
int ConvertIntoFile(const Options& options, std::string_view text, const Input& input,
                    LineBreaks breaks, const PiecePlan& plan, std::string_view line_end,
                    MappedOutput& file, Output& output) {
  StopForTestAfterCheck();
  const PiecesResult result =
      ConvertIntoPlace(text, DirectionOf(options), breaks, ConversionOptions(), plan, file.Data());
  // What the file lost reads as zero bytes. The text does not stay.
  if (result.outcome != PiecesOutcome::Done || input.Shrank() || input.Changed()) {
    file.Discard();
    return ChangedWhileRead(options.path);
  }
  std::copy(line_end.begin(), line_end.end(), file.Data() + plan.ConvertedSize());
  output.Wrote({file.Data(), plan.ConvertedSize() + line_end.size()});
  IoError error;
  if (!file.Finish(error)) return Output::Failed(error);
  return output.Close();
}

// Converted in pieces that standard output takes one by one, in order.
int ConvertThroughWrites(const Options& options, std::string_view text, const Input& input,
                         LineBreaks breaks, Output& output) {
  StopForTestAfterCheck();
  bool shrank = false;
  const PiecesResult result = ConvertInPieces(text, DirectionOf(options), breaks,
                                              ConversionOptions(), [&](std::string_view piece) {
                                                // What the file lost reads as zero bytes; nothing
                                                // of it goes out.
                                                shrank = input.Shrank();
                                                return !shrank && output.Write(piece);
                                              });
  // A pair the check did not see: the file changed after the check.
  if (shrank || input.Shrank() || input.Changed() || result.outcome == PiecesOutcome::Refused) {
    return ChangedWhileRead(options.path);
  }
  if (result.outcome == PiecesOutcome::SinkFailed) return output.Failed();
  return EndText(options, output);
}

// A mapped file, or a text read whole into memory of our own, that the
// refusal check has accepted.
int ConvertWhole(const Options& options, std::string_view text, const Input& input,
                 LineBreaks breaks, Output& output) {
  MappedOutput file;
  if (!text.empty() && file.Open()) {
    const PiecePlan plan = PlanPieces(text, DirectionOf(options), breaks, ConversionOptions());
    // The room includes the line end, so that a full disk never leaves a
    // text without it.
    const std::string_view line_end = options.decode || options.exact ? ""
                                      : text.back() == '\r'           ? "\r\n"
                                                                      : "\n";
    IoError error;
    switch (file.Reserve(plan.ConvertedSize() + line_end.size(), error)) {
      case MappedOutput::Outcome::Mapped:
        return ConvertIntoFile(options, text, input, breaks, plan, line_end, file, output);
      case MappedOutput::Outcome::Failed:
        return Output::Failed(error);
      case MappedOutput::Outcome::Unavailable:
        break;
    }
  }
  return ConvertThroughWrites(options, text, input, breaks, output);
}

int Refused(const Options& options, RefusedPair refused) {
  WriteToStderr(RefusalMessage(options.path, refused));
  return kRefused;
}

int ReadError(const Options& options, const IoError& error) {
  WriteToStderr(InputErrorMessage(options.path, error));
  return kIoFailure;
}

int EncodeMapped(const Options& options, const Input& input, LineBreaks breaks) {
  const std::string_view text = input.Mapped();
  const RefusedPair refused = FindRefusedPairInParts(text, breaks, ConversionOptions().threads);
  if (input.Shrank()) return ChangedWhileRead(options.path);
  if (refused.reason != Refusal::None) return Refused(options, refused);
  Output output;
  return ConvertWhole(options, text, input, breaks, output);
}

// The whole text has to be there before anything is written, since a
// refused text leaves standard output empty.
int EncodeStream(const Options& options, Input& input, LineBreaks breaks) {
  GrowingBuffer buffer;
  GrowingTextCheck check(breaks);
  for (;;) {
    if (!buffer.MakeRoom(kReadSize)) throw std::bad_alloc();
    std::size_t count = 0;
    IoError error;
    if (!input.Read(buffer.Data() + buffer.Size(), kReadSize, count, error)) {
      return ReadError(options, error);
    }
    if (count == 0) break;
    buffer.Grow(count);
    const RefusedPair refused = check.Check(buffer.View());
    if (refused.reason != Refusal::None) return Refused(options, refused);
  }
  Output output;
  return ConvertWhole(options, buffer.View(), input, breaks, output);
}

// Reading runs on a thread of its own; decoding and writing on this one.
int DecodeStream(const Options& options, Input& input, LineBreaks breaks) {
  KeltoTextStream stream(!options.exact);
  ReadAhead reading(input, kReadSize, KeltoTextStream::kHeadroom);
  const auto buffer = std::make_unique_for_overwrite<char[]>(
      MaxConvertedSize(kReadSize + KeltoTextStream::kHeadroom));
  Output output;
  const auto decode = [&](std::string_view part) {
    return output.Write({buffer.get(), WriteText(part, buffer.get(), breaks)});
  };
  for (;;) {
    const ReadAhead::Block block = reading.Next();
    if (block.failed) return ReadError(options, block.error);
    if (block.size == 0) break;
    if (!decode(stream.Take(block.data, block.size))) return output.Failed();
  }
  if (!decode(stream.Rest())) return output.Failed();
  if (input.Changed()) return ChangedWhileRead(options.path);
  return output.Close();
}

int Convert(const Options& options) {
  Input input;
  IoError error;
  if (!input.Open(options.path, error)) return ReadError(options, error);
  if (input.IsStandardOutput()) {
    WriteToStderr(SameFileMessage(options.path));
    return kIoFailure;
  }
  if (options.decode) {
    const LineBreaks breaks = options.exact ? LineBreaks::CrLf : TextModeDecodeBreaks();
    if (!input.IsMapped()) return DecodeStream(options, input, breaks);
    Output output;
    const std::string_view text =
        options.exact ? input.Mapped() : WithoutFinalLineEnd(input.Mapped());
    return ConvertWhole(options, text, input, breaks, output);
  }
  const LineBreaks breaks = options.exact ? LineBreaks::CrLf : LineBreaks::Unix;
  return input.IsMapped() ? EncodeMapped(options, input, breaks)
                          : EncodeStream(options, input, breaks);
}

int WriteResult(std::string_view text) {
  IoError error;
  if (!WriteTextToStdout(text, error) || !CloseStdout(error)) return Output::Failed(error);
  return kConverted;
}

}  // namespace

int RunFilter(std::span<const char* const> arguments) {
  PrepareStandardStreams();
  const ParsedArguments parsed = ParseArguments(arguments);
  if (!parsed.error.empty()) {
    WriteToStderr(UsageErrorMessage(parsed.error));
    return kWrongUsage;
  }
  try {
    switch (parsed.options.action) {
      case Action::Help:
        return WriteResult(HelpText(TextModeDecodeBreaks(), MappedOutput::Supported()));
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

}  // namespace kelto::cli
