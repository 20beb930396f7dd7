#pragma once

// Conversions of a text that arrives in pieces, from a pipe or a terminal.

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>

#include "kelto_io.h"
#include "kelto_text.h"

namespace kelto::cli {

// The line end that ends a text file, taken off before decoding in text
// mode: one final LF or CR LF.
std::string_view WithoutFinalLineEnd(std::string_view kelto_text);

// Kelto-Text as it is read, cut into parts that decode on their own, so
// that memory does not grow with the input: the bytes at the end of a piece
// that may belong to what follows (a "\" before "#", a CR before LF, a
// possible final line end) wait for the next piece.
class KeltoTextStream {
 public:
  // Writable bytes that each piece must have before its start: the bytes
  // held back from the piece before go there.
  static constexpr std::size_t kHeadroom = 2;

  explicit KeltoTextStream(bool drop_final_line_end) : drop_final_line_end_(drop_final_line_end) {}

  // The part to decode now, from the next count bytes at piece and those
  // held back; it lies in the piece's memory.
  std::string_view Take(char* piece, std::size_t count);
  // At the end of the input: the last part.
  std::string_view Rest();

 private:
  bool drop_final_line_end_;
  std::array<char, kHeadroom> held_{};
  std::size_t held_size_ = 0;
};

// Reads the input on a thread of its own, some blocks ahead of the one that
// is being converted, so that reading and converting overlap. Where no
// thread can be started, each block is read when it is asked for.
class ReadAhead {
 public:
  struct Block {
    char* data = nullptr;  // with `headroom` writable bytes before it
    std::size_t size = 0;  // 0: the end of the input (or a failure)
    bool failed = false;
    IoError error;
  };

  ReadAhead(Input& input, std::size_t block_size, std::size_t headroom);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Waits for the thread unless Abandon() let it go.
  ~ReadAhead();

  // The next block; the one before it is free again.
  Block Next();
  // Lets the thread go, without waiting for a read that may never end: for
  // when the process is about to end anyway.
  void Abandon();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;  // not joinable: no thread, the blocks are read in Next()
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
