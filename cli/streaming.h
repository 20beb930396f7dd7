#pragma once

// Conversions of a text that arrives in pieces, from a pipe or a terminal.

#include <cstddef>
#include <memory>
#include <string_view>

#include "kelto_text.h"

namespace kelto::cli {

// The line end that ends a text file, taken off before decoding in text
// mode: one final LF or CR LF.
std::string_view WithoutFinalLineEnd(std::string_view kelto_text);

// Decodes Kelto-Text as it is read, in memory that does not grow with the
// input: the bytes at the end of a piece that may belong to what follows
// (a "\" before "#", a CR before LF, a possible final line end) wait for the
// next piece.
class StreamDecoder {
 public:
  StreamDecoder(LineBreaks breaks, bool drop_final_line_end, std::size_t piece_size);

  // Where the next bytes are read to, and how many fit.
  char* Space() const { return input_.get() + held_; }
  std::size_t SpaceSize() const { return piece_size_; }

  // count bytes were read into Space(): the text decoded from them (it
  // stays valid until the next call).
  std::string_view Decode(std::size_t count);
  // At the end of the input: the rest.
  std::string_view Finish();

 private:
  static constexpr std::size_t kMaxHeld = 2;

  std::string_view DecodePart(std::size_t size);

  LineBreaks breaks_;
  bool drop_final_line_end_;
  std::size_t piece_size_;
  std::size_t held_ = 0;  // bytes at the start of input_ from the last piece
  std::unique_ptr<char[]> input_;
  std::unique_ptr<char[]> output_;
};

// The refusal check of a text that grows at its end in one block of memory,
// run over each new part while it is still in the caches.
class GrowingTextCheck {
 public:
  explicit GrowingTextCheck(LineBreaks breaks) : breaks_(breaks) {}

  // text: all of the text so far. The first refused pair, once there is one.
  RefusedPair Check(std::string_view text);

 private:
  LineBreaks breaks_;
  std::size_t checked_ = 0;
};

}  // namespace kelto::cli
