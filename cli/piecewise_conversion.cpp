#include "piecewise_conversion.h"

#include <algorithm>
#include <memory>

namespace kelto::cli {

namespace {

bool SplitsPair(std::string_view text, std::size_t at) {
  const char before = text[at - 1];
  const char after = text[at];
  return (before == '\\' && after == '#') || (before == '\r' && after == '\n');
}

}  // namespace

bool ConvertInPieces(std::string_view text, Direction direction, LineBreaks breaks,
                     std::size_t piece_size, const std::function<bool(std::string_view)>& sink) {
  if (piece_size == 0) piece_size = 1;
  // A piece is at most one byte longer than piece_size, and no conversion
  // more than doubles its input.
  const std::size_t capacity = 2 * std::min(piece_size + 1, text.size());
  const auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.size() - begin > piece_size ? begin + piece_size : text.size();
    // The second byte of a pair ("#" or LF) never begins one, so one byte
    // further is always a clean cut.
    if (end < text.size() && SplitsPair(text, end)) ++end;
    const std::string_view piece = text.substr(begin, end - begin);
    // The text is accepted as a whole, so the guard is not repeated here.
    const std::size_t length = direction == Direction::ToKeltoText
                                   ? WriteKeltoText(piece, buffer.get(), breaks)
                                   : WriteText(piece, buffer.get(), breaks);
    if (!sink(std::string_view(buffer.get(), length))) return false;
    begin = end;
  }
  return true;
}

}  // namespace kelto::cli
