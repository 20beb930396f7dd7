#include "streaming.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

namespace kelto::cli {

std::string_view WithoutFinalLineEnd(std::string_view kelto_text) {
  if (kelto_text.ends_with("\r\n")) {
    kelto_text.remove_suffix(2);
  } else if (kelto_text.ends_with('\n')) {
    kelto_text.remove_suffix(1);
  }
  return kelto_text;
}

std::string_view KeltoTextStream::Take(char* piece, std::size_t count) {
  char* const start = piece - held_size_;
  std::memcpy(start, held_.data(), held_size_);
  const std::string_view text(start, held_size_ + count);
  // None of these bytes pairs with the one before it in a way the bytes kept
  // back could change, so the part before them decodes on its own.
  std::size_t keep = 0;
  if (text.ends_with("\r\n")) {
    keep = 2;
  } else if (text.ends_with('\n') || text.ends_with('\\') || text.ends_with('\r')) {
    keep = 1;
  }
  held_size_ = keep;
  std::memcpy(held_.data(), text.data() + text.size() - keep, keep);
  return text.substr(0, text.size() - keep);
}

std::string_view KeltoTextStream::Rest() {
  const std::string_view rest(held_.data(), held_size_);
  return drop_final_line_end_ ? WithoutFinalLineEnd(rest) : rest;
}

// What the reading thread and the converting one share; it lives as long as
// either needs it.
struct ReadAhead::Shared {
  static constexpr std::size_t kBlocks = 4;

  Input& input;
  std::size_t block_size;
  std::size_t headroom;
  std::array<std::unique_ptr<char[]>, kBlocks> memory;
  std::array<Block, kBlocks> blocks;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t read = 0;      // blocks read so far
  std::size_t handed = 0;    // blocks handed out
  std::size_t consumed = 0;  // blocks given back
  bool ended = false;        // the reading is over: the end, or a failure
  bool abandoned = false;
  bool out_of_memory = false;

  Shared(Input& in, std::size_t size, std::size_t room)
      : input(in), block_size(size), headroom(room) {
    for (auto& block : memory) block = std::make_unique_for_overwrite<char[]>(room + size);
  }

  void ReadAll() {
    try {
      ReadBlocks();
    } catch (const std::bad_alloc&) {
      // Only a failure's description takes memory.
      const std::lock_guard lock(mutex);
      out_of_memory = true;
      ended = true;
      ++read;
    }
    changed.notify_all();
  }

  // The next block, read on the caller's thread.
  Block ReadOne() {
    Block next;
    next.data = memory[read % kBlocks].get() + headroom;
    next.failed = !input.Read(next.data, block_size, next.size, next.error);
    ++read;
    return next;
  }

  void ReadBlocks() {
    for (std::size_t i = 0;; ++i) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return abandoned || i < consumed + kBlocks; });
        if (abandoned) return;
      }
      Block next;
      next.data = memory[i % kBlocks].get() + headroom;
      next.failed = !input.Read(next.data, block_size, next.size, next.error);
      {
        const std::lock_guard lock(mutex);
        ended = next.size == 0;
        blocks[i % kBlocks] = std::move(next);
        ++read;
      }
      changed.notify_all();
      if (ended) return;
    }
  }
};

ReadAhead::ReadAhead(Input& input, std::size_t block_size, std::size_t headroom)
    : shared_(std::make_shared<Shared>(input, block_size, headroom)) {
  try {
    thread_ = std::thread([shared = shared_] { shared->ReadAll(); });
  } catch (const std::system_error&) {
    // Read in Next() instead.
  } catch (const std::bad_alloc&) {
    // The same.
  }
}

ReadAhead::~ReadAhead() {
  if (thread_.joinable()) Abandon();
}

ReadAhead::Block ReadAhead::Next() {
  Shared& shared = *shared_;
  if (!thread_.joinable()) return shared.ReadOne();
  std::unique_lock lock(shared.mutex);
  shared.consumed = shared.handed;
  shared.changed.notify_all();
  shared.changed.wait(lock, [&] { return shared.read > shared.handed; });
  if (shared.out_of_memory) throw std::bad_alloc();
  Block block = shared.blocks[shared.handed % Shared::kBlocks];
  ++shared.handed;
  return block;
}

void ReadAhead::Abandon() {
  if (!thread_.joinable()) return;
  bool ended = false;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
    ended = shared_->ended;
  }
  shared_->changed.notify_all();
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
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
