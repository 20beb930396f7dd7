#include "filter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "kelto_io.h"
#include "kelto_text.h"
#include "messages.h"
#include "options.h"
#include "piecewise_conversion.h"
#include "streaming.h"
#include "utf16_text.h"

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
  Output() : old_size_(StdoutFileSize()) {}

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

  // A write that failed (a full disk where no room could be reserved first)
  // gives the file back the size it had before.
  int Failed() const {
    if (old_size_ && wrote_) ShortenStdoutTo(*old_size_);
    return Failed(error_);
  }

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
  std::optional<std::uint64_t> old_size_;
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

int Refused(const Options& options, RefusedPair refused, std::uint64_t from = 0) {
  WriteToStderr(RefusalMessage(options.path, refused.reason, from + refused.offset));
  return kRefused;
}

int ReadError(const Options& options, const IoError& error) {
  WriteToStderr(InputErrorMessage(options.path, error));
  return kIoFailure;
}

// Text mode on a text that begins with a UTF-16 byte order mark, held whole:
// converted on its code units, written in the same byte order behind the
// same mark, in parts of kUtf16Part code units.
int ConvertUtf16(const Options& options, std::string_view text, ByteOrder order,
                 const Input& input) {
  constexpr std::size_t kUtf16Part = std::size_t{256} << 10;
  const std::string_view body = text.substr(kUtf16MarkSize);
  if (body.size() % 2 != 0) {
    WriteToStderr(OddUtf16Message(options.path));
    return kIoFailure;
  }
  std::size_t units = body.size() / 2;
  if (!options.decode) {
    const RefusedPair refused = FindRefusedUnits(body, order);
    if (input.Shrank()) return ChangedWhileRead(options.path);
    if (refused.reason != Refusal::None) {
      WriteToStderr(RefusalMessage(options.path, refused.reason, refused.offset, true));
      return kRefused;
    }
  } else if (units > 0 && UnitAt(body, units - 1, order) == u'\n') {
    // The final line end is not content.
    units -= units > 1 && UnitAt(body, units - 2, order) == u'\r' ? 2U : 1U;
  }
  const auto buffer =
      std::make_unique_for_overwrite<char[]>(MaxConvertedSize(2 * (kUtf16Part + 1)));
  Output output;
  if (!output.Write(text.substr(0, kUtf16MarkSize))) return output.Failed();
  for (std::size_t begin = 0; begin < units;) {
    std::size_t end = std::min(units, begin + kUtf16Part);
    if (end < units && SplitsUnitPair(body, end, order)) ++end;
    const std::string_view part = body.substr(2 * begin, 2 * (end - begin));
    const std::size_t size = options.decode
                                 ? WriteText16(part, order, TextModeDecodeBreaks(), buffer.get())
                                 : WriteKeltoText16(part, order, buffer.get());
    if (input.Shrank()) return ChangedWhileRead(options.path);
    if (!output.Write({buffer.get(), size})) return output.Failed();
    begin = end;
  }
  if (input.Shrank() || input.Changed()) return ChangedWhileRead(options.path);
  if (!options.decode && units > 0) {
    std::array<char, 4> line_end{};
    std::size_t size = 0;
    if (UnitAt(body, units - 1, order) == u'\r') size += PutUnit(u'\r', order, line_end.data());
    size += PutUnit(u'\n', order, line_end.data() + size);
    if (!output.Write({line_end.data(), size})) return output.Failed();
  }
  return output.Close();
}

std::optional<ByteOrder> Utf16Of(const Options& options, std::string_view text) {
  return options.exact ? std::nullopt : Utf16Mark(text);
}

int EncodeMapped(const Options& options, const Input& input, LineBreaks breaks) {
  const std::string_view text = input.Mapped();
  if (const auto order = Utf16Of(options, text)) return ConvertUtf16(options, text, *order, input);
  const RefusedPair refused = FindRefusedPairInParts(text, breaks, ConversionOptions().threads);
  if (input.Shrank()) return ChangedWhileRead(options.path);
  if (refused.reason != Refusal::None) return Refused(options, refused);
  Output output;
  return ConvertWhole(options, text, input, breaks, output);
}

// Reads the rest of the input into buffer, behind what it holds.
bool ReadRest(Input& input, GrowingBuffer& buffer, IoError& error,
              const std::function<bool()>& after_each = nullptr) {
  for (;;) {
    if (!buffer.MakeRoom(kReadSize)) throw std::bad_alloc();
    std::size_t count = 0;
    if (!input.Read(buffer.Data() + buffer.Size(), kReadSize, count, error)) return false;
    if (count == 0) return true;
    buffer.Grow(count);
    if (after_each && !after_each()) return true;
  }
}

// The whole text has to be there before anything is written, since a
// refused text leaves standard output empty.
int EncodeStream(const Options& options, Input& input, LineBreaks breaks) {
  GrowingBuffer buffer;
  GrowingTextCheck check(breaks);
  // Known once the text has two bytes; until then nothing is checked.
  std::optional<std::optional<ByteOrder>> utf16;
  RefusedPair refused;
  const auto check_bytes = [&] {
    if (!utf16 && buffer.Size() >= kUtf16MarkSize) utf16 = Utf16Of(options, buffer.View());
    if (utf16 && !utf16->has_value()) refused = check.Check(buffer.View());
    return refused.reason == Refusal::None;
  };
  IoError error;
  if (!ReadRest(input, buffer, error, check_bytes)) return ReadError(options, error);
  if (utf16 && utf16->has_value()) return ConvertUtf16(options, buffer.View(), **utf16, input);
  if (!utf16) refused = check.Check(buffer.View());
  if (refused.reason != Refusal::None) return Refused(options, refused);
  Output output;
  return ConvertWhole(options, buffer.View(), input, breaks, output);
}

// Reading runs on a thread of its own; decoding and writing on this one.
int DecodeStream(const Options& options, Input& input, LineBreaks breaks) {
  // The first two bytes tell UTF-16 text by its mark; such a text is held
  // whole, so that an odd byte at its end leaves the output empty.
  std::array<char, KeltoTextStream::kHeadroom + kUtf16MarkSize> head{};
  std::size_t head_size = 0;
  for (std::size_t count = 1; count > 0 && head_size < kUtf16MarkSize; head_size += count) {
    IoError error;
    if (!input.Read(head.data() + KeltoTextStream::kHeadroom + head_size,
                    kUtf16MarkSize - head_size, count, error)) {
      return ReadError(options, error);
    }
  }
  const std::string_view start(head.data() + KeltoTextStream::kHeadroom, head_size);
  if (const auto order = Utf16Of(options, start)) {
    GrowingBuffer buffer;
    if (!buffer.MakeRoom(head_size)) throw std::bad_alloc();
    std::copy(start.begin(), start.end(), buffer.Data());
    buffer.Grow(head_size);
    IoError error;
    if (!ReadRest(input, buffer, error)) return ReadError(options, error);
    return ConvertUtf16(options, buffer.View(), *order, input);
  }
  KeltoTextStream stream(!options.exact);
  const auto buffer = std::make_unique_for_overwrite<char[]>(
      MaxConvertedSize(kReadSize + KeltoTextStream::kHeadroom));
  Output output;
  const auto decode = [&](std::string_view part) {
    return output.Write({buffer.get(), WriteText(part, buffer.get(), breaks)});
  };
  if (!decode(stream.Take(head.data() + KeltoTextStream::kHeadroom, head_size))) {
    return output.Failed();
  }
  ReadAhead reading(input, kReadSize, KeltoTextStream::kHeadroom);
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

// Does a cut before `at` fall inside a pair that the conversions read as
// one ("\#", CR LF)?
bool SplitsPair(std::string_view text, std::size_t at) {
  const char before = text[at - 1];
  const char after = text[at];
  return (before == '\\' && after == '#') || (before == '\r' && after == '\n');
}

// A file too large to map whole, a window at a time: encoding checks all of
// it first (a refused text writes nothing), then each window is converted
// and written, its pages let go behind.
int ConvertWindowed(const Options& options, Input& input, LineBreaks breaks) {
  const std::uint64_t size = input.WindowedSize();
  const std::size_t window = WindowSize();
  IoError error;
  const std::size_t head_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, 2));
  const std::string_view head = input.Window(0, head_size, error);
  if (head.empty()) return ReadError(options, error);
  // Text held whole, the only way UTF-16 is converted, does not fit.
  if (Utf16Of(options, head)) throw std::bad_alloc();
  std::uint64_t end = size;
  if (options.decode && !options.exact) {
    const std::string_view tail = input.Window(size - head_size, head_size, error);
    if (tail.empty()) return ReadError(options, error);
    end -= tail.size() - WithoutFinalLineEnd(tail).size();
  }
  const unsigned threads = ConversionOptions().threads;
  if (!options.decode) {
    // Each view reaches into the next window, for a pair that begins at its
    // end; the first pair found is the first of the text.
    for (std::uint64_t from = 0; from < end; from += window) {
      const auto length = static_cast<std::size_t>(
          std::min<std::uint64_t>(end - from, window + kLongestRefusedPair - 1));
      const std::string_view view = input.Window(from, length, error);
      if (view.empty()) return ReadError(options, error);
      const RefusedPair refused = FindRefusedPairInParts(view, breaks, threads);
      if (input.Shrank()) return ChangedWhileRead(options.path);
      if (refused.reason != Refusal::None) return Refused(options, refused, from);
    }
  }
  Output output;
  for (std::uint64_t from = 0; from < end;) {
    // One byte more, to see whether the cut splits a pair.
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - from, std::uint64_t{window} + 1));
    const std::string_view view = input.Window(from, length, error);
    if (view.empty()) return ReadError(options, error);
    std::size_t part = std::min(view.size(), window);
    if (part < view.size() && SplitsPair(view, part)) ++part;
    bool shrank = false;
    const PiecesResult result = ConvertInPieces(view.substr(0, part), DirectionOf(options), breaks,
                                                ConversionOptions(), [&](std::string_view piece) {
                                                  shrank = input.Shrank();
                                                  return !shrank && output.Write(piece);
                                                });
    if (shrank || input.Shrank() || result.outcome == PiecesOutcome::Refused) {
      return ChangedWhileRead(options.path);
    }
    if (result.outcome == PiecesOutcome::SinkFailed) return output.Failed();
    from += part;
  }
  if (input.Shrank() || input.Changed()) return ChangedWhileRead(options.path);
  return EndText(options, output);
}

int Convert(const Options& options) {
  Input input;
  IoError error;
  if (!input.Open(options.path, error)) return ReadError(options, error);
  if (input.IsStandardOutput()) {
    WriteToStderr(SameFileMessage(options.path));
    return kIoFailure;
  }
  if (input.IsWindowed()) {
    const LineBreaks breaks = options.exact    ? LineBreaks::CrLf
                              : options.decode ? TextModeDecodeBreaks()
                                               : LineBreaks::Unix;
    return ConvertWindowed(options, input, breaks);
  }
  if (options.decode) {
    const LineBreaks breaks = options.exact ? LineBreaks::CrLf : TextModeDecodeBreaks();
    if (!input.IsMapped()) return DecodeStream(options, input, breaks);
    if (const auto order = Utf16Of(options, input.Mapped())) {
      return ConvertUtf16(options, input.Mapped(), *order, input);
    }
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
        return WriteResult(HelpText(TextModeDecodeBreaks(), !MappedOutput::Supported()));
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
