#include "streaming.h"

#include <cstring>

namespace kelto::cli {

std::string_view WithoutFinalLineEnd(std::string_view kelto_text) {
  if (kelto_text.ends_with("\r\n")) {
    kelto_text.remove_suffix(2);
  } else if (kelto_text.ends_with('\n')) {
    kelto_text.remove_suffix(1);
  }
  return kelto_text;
}

StreamDecoder::StreamDecoder(LineBreaks breaks, bool drop_final_line_end, std::size_t piece_size)
    : breaks_(breaks),
      drop_final_line_end_(drop_final_line_end),
      piece_size_(piece_size),
      input_(std::make_unique_for_overwrite<char[]>(kMaxHeld + piece_size)),
      output_(std::make_unique_for_overwrite<char[]>(MaxConvertedSize(kMaxHeld + piece_size))) {}

std::string_view StreamDecoder::Decode(std::size_t count) {
  const std::string_view text(input_.get(), held_ + count);
  // None of these bytes pairs with the one before it in a way the bytes kept
  // back could change, so the part before them converts on its own.
  std::size_t keep = 0;
  if (text.ends_with("\r\n")) {
    keep = 2;
  } else if (text.ends_with('\n') || text.ends_with('\\') || text.ends_with('\r')) {
    keep = 1;
  }
  const std::string_view decoded = DecodePart(text.size() - keep);
  std::memmove(input_.get(), text.data() + text.size() - keep, keep);
  held_ = keep;
  return decoded;
}

std::string_view StreamDecoder::Finish() {
  std::string_view rest(input_.get(), held_);
  if (drop_final_line_end_) rest = WithoutFinalLineEnd(rest);
  const std::string_view decoded = DecodePart(rest.size());
  held_ = 0;
  return decoded;
}

std::string_view StreamDecoder::DecodePart(std::size_t size) {
  return {output_.get(), WriteText(std::string_view(input_.get(), size), output_.get(), breaks_)};
}

RefusedPair GrowingTextCheck::Check(std::string_view text) {
  // A pair found incomplete at the end of the last part may be complete now:
  // its first byte is at most two bytes back.
  const std::size_t from = checked_ >= 2 ? checked_ - 2 : 0;
  checked_ = text.size();
  RefusedPair refused = FindRefusedPair(text.substr(from), breaks_);
  if (refused.reason != Refusal::None) refused.offset += from;
  return refused;
}

}  // namespace kelto::cli
