#include "piecewise_conversion.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelto::cli {

namespace {

bool SplitsPair(std::string_view text, std::size_t at) {
  const char before = text[at - 1];
  const char after = text[at];
  return (before == '\\' && after == '#') || (before == '\r' && after == '\n');
}

// The ends of the pieces, fixed once before any piece is converted, so that
// the pieces cover the text exactly even when its bytes change meanwhile.
std::vector<std::size_t> PieceEnds(std::string_view text, std::size_t piece_size) {
  std::vector<std::size_t> ends;
  ends.reserve(text.size() / piece_size + 1);
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.size() - begin > piece_size ? begin + piece_size : text.size();
    // The second byte of a pair ("#" or LF) never begins one, so one byte
    // further is always a clean cut.
    if (end < text.size() && SplitsPair(text, end)) ++end;
    ends.push_back(end);
    begin = end;
  }
  return ends;
}

struct ConvertedPiece {
  std::size_t length = 0;
  RefusedPair refused;
};

ConvertedPiece ConvertPiece(std::string_view text, std::size_t begin, std::size_t end,
                            Direction direction, LineBreaks breaks, char* out) {
  const std::string_view piece = text.substr(begin, end - begin);
  if (direction == Direction::ToText) return {WriteText(piece, out, breaks), {}};
  // The check again, while the piece is in the caches: over the piece and the
  // bytes that a pair beginning in its last bytes reaches into.
  const std::size_t reach = std::min(text.size(), end + kLongestRefusedPair - 1);
  const RefusedPair refused = FindRefusedPair(text.substr(begin, reach - begin), breaks);
  if (refused.reason != Refusal::None && refused.offset < piece.size()) {
    return {0, {refused.reason, begin + refused.offset}};
  }
  return {WriteKeltoText(piece, out, breaks), {}};
}

// Up to one byte longer than the nominal piece, and no conversion more than
// doubles its input.
std::size_t BufferSize(std::size_t piece_size, std::size_t text_size) {
  return MaxConvertedSize(std::min(piece_size + 1, text_size));
}

PiecesResult ConvertOneByOne(std::string_view text, Direction direction, LineBreaks breaks,
                             const std::vector<std::size_t>& ends, std::size_t piece_size,
                             const std::function<bool(std::string_view)>& sink) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(BufferSize(piece_size, text.size()));
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    const ConvertedPiece piece = ConvertPiece(text, begin, end, direction, breaks, buffer.get());
    if (piece.refused.reason != Refusal::None) return {PiecesOutcome::Refused, piece.refused};
    if (!sink(std::string_view(buffer.get(), piece.length))) return {PiecesOutcome::SinkFailed, {}};
    begin = end;
  }
  return {};
}

// Workers convert the pieces into a ring of slots; piece i goes to slot
// i % slots once the caller's thread has handed piece i - slots to the sink.
class ParallelPieces {
 public:
  ParallelPieces(std::string_view text, Direction direction, LineBreaks breaks,
                 const std::vector<std::size_t>& ends, std::size_t piece_size, unsigned threads)
      : text_(text), direction_(direction), breaks_(breaks), ends_(ends) {
    const std::size_t buffer_size = BufferSize(piece_size, text.size());
    slots_.resize(std::size_t{threads} * 2);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
      slots_[i].piece = i;
    }
  }
  ParallelPieces(const ParallelPieces&) = delete;
  ParallelPieces& operator=(const ParallelPieces&) = delete;

  ~ParallelPieces() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // false: not even one thread could be started.
  bool Start() {
    const std::size_t threads = slots_.size() / 2;
    workers_.reserve(threads);
    try {
      for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer threads do the same work.
    }
    return !workers_.empty();
  }

  PiecesResult HandOver(const std::function<bool(std::string_view)>& sink) {
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      Slot& slot = slots_[i % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&slot] { return slot.ready; });
      }
      if (slot.converted.refused.reason != Refusal::None) {
        return {PiecesOutcome::Refused, slot.converted.refused};
      }
      if (!sink(std::string_view(slot.buffer.get(), slot.converted.length))) {
        return {PiecesOutcome::SinkFailed, {}};
      }
      {
        const std::lock_guard lock(mutex_);
        slot.ready = false;
        slot.piece = i + slots_.size();
      }
      changed_.notify_all();
    }
    return {};
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> buffer;
    std::size_t piece = 0;  // the piece that may use the slot next
    bool ready = false;     // converted holds that piece
    ConvertedPiece converted;
  };

  void Work() {
    for (;;) {
      std::size_t i = 0;
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex_);
        if (next_ == ends_.size()) return;
        i = next_++;
        slot = &slots_[i % slots_.size()];
        changed_.wait(lock, [this, slot, i] { return stopped_ || slot->piece == i; });
        if (stopped_) return;
      }
      const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
      const ConvertedPiece converted =
          ConvertPiece(text_, begin, ends_[i], direction_, breaks_, slot->buffer.get());
      {
        const std::lock_guard lock(mutex_);
        slot->converted = converted;
        slot->ready = true;
      }
      changed_.notify_all();
    }
  }

  std::string_view text_;
  Direction direction_;
  LineBreaks breaks_;
  const std::vector<std::size_t>& ends_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

RefusedPair FindRefusedPairInParts(std::string_view text, LineBreaks breaks, unsigned threads) {
  // Parts large enough that a thread's start costs nothing beside them.
  constexpr std::size_t kPartSize = std::size_t{16} << 20;
  const std::size_t parts = (text.size() + kPartSize - 1) / kPartSize;
  if (threads <= 1 || parts <= 1) return FindRefusedPair(text, breaks);
  std::vector<RefusedPair> found(parts);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_refused{parts};
  const auto check_parts = [&] {
    for (std::size_t i = next++; i < parts && i < first_refused; i = next++) {
      const std::size_t begin = i * kPartSize;
      // A pair that begins in this part may end in the next one.
      const std::size_t end = std::min(text.size(), begin + kPartSize + kLongestRefusedPair - 1);
      RefusedPair refused = FindRefusedPair(text.substr(begin, end - begin), breaks);
      if (refused.reason == Refusal::None) continue;
      refused.offset += begin;
      found[i] = refused;
      for (std::size_t seen = first_refused;
           i < seen && !first_refused.compare_exchange_weak(seen, i);) {
      }
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(check_parts);
  } catch (const std::system_error&) {
    // Fewer threads do the same work.
  }
  check_parts();
  for (std::thread& helper : helpers) helper.join();
  const std::size_t first = first_refused;
  return first < parts ? found[first] : RefusedPair{};
}

PiecesResult ConvertInPieces(std::string_view text, Direction direction, LineBreaks breaks,
                             const PieceOptions& options,
                             const std::function<bool(std::string_view)>& sink) {
  const std::size_t piece_size = std::max<std::size_t>(options.piece_size, 1);
  const std::vector<std::size_t> ends = PieceEnds(text, piece_size);
  if (options.threads <= 1 || ends.size() <= 1) {
    return ConvertOneByOne(text, direction, breaks, ends, piece_size, sink);
  }
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>(options.threads, ends.size()));
  ParallelPieces pieces(text, direction, breaks, ends, piece_size, threads);
  if (!pieces.Start()) return ConvertOneByOne(text, direction, breaks, ends, piece_size, sink);
  return pieces.HandOver(sink);
}

}  // namespace kelto::cli
