#include "piecewise_conversion.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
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
  // The check again, in the same pass as the write: over the piece and the
  // bytes that a pair beginning in its last bytes reaches into.
  const std::size_t reach = std::min(text.size(), end + kLongestRefusedPair - 1);
  const GuardedWrite written =
      WriteKeltoTextGuarded(piece, out, breaks, text.substr(end, reach - end));
  if (written.refused.reason != Refusal::None) {
    return {0, {written.refused.reason, begin + written.refused.offset}};
  }
  return {written.size, {}};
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
    } catch (const std::bad_alloc&) {
      // The same.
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

// Calls work(worker, i) for every i below count, on up to `threads` threads
// (this one is worker 0), each taking the next i in rising order. Once work
// returns false for an i, no i behind it is begun; every i before it is
// still done. Threads that cannot be started leave their share to the
// others. An exception of work (no memory) stops all of them and is thrown
// again here, once every thread has ended.
void ShareOut(std::size_t count, unsigned threads,
              const std::function<bool(unsigned, std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> limit{count};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto run = [&](unsigned worker) {
    try {
      for (std::size_t i = next++; i < limit; i = next++) {
        if (work(worker, i)) continue;
        for (std::size_t seen = limit; i < seen && !limit.compare_exchange_weak(seen, i);) {
        }
      }
    } catch (...) {
      limit = 0;
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads);
    for (unsigned worker = 1; worker < threads && worker < count; ++worker) {
      helpers.emplace_back(run, worker);
    }
  } catch (const std::system_error&) {
    // Fewer threads do the same work.
  } catch (const std::bad_alloc&) {
    // The same.
  }
  run(0);
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// What went wrong at the lowest i of those that ShareOut's work noted.
template <typename What>
class FirstFailure {
 public:
  void Note(std::size_t i, const What& what) {
    const std::lock_guard lock(mutex_);
    if (i >= index_) return;
    index_ = i;
    what_ = what;
  }
  bool Found() const { return index_ != kNone; }
  const What& Value() const { return what_; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::mutex mutex_;
  std::size_t index_ = kNone;
  What what_{};
};

}  // namespace

RefusedPair FindRefusedPairInParts(std::string_view text, LineBreaks breaks, unsigned threads) {
  // Parts large enough that a thread's start costs nothing beside them.
  constexpr std::size_t kPartSize = std::size_t{16} << 20;
  const std::size_t parts = (text.size() + kPartSize - 1) / kPartSize;
  if (threads <= 1 || parts <= 1) return FindRefusedPair(text, breaks);
  FirstFailure<RefusedPair> first;
  ShareOut(parts, threads, [&](unsigned /*worker*/, std::size_t i) {
    const std::size_t begin = i * kPartSize;
    // A pair that begins in this part may end in the next one.
    const std::size_t end = std::min(text.size(), begin + kPartSize + kLongestRefusedPair - 1);
    RefusedPair refused = FindRefusedPair(text.substr(begin, end - begin), breaks);
    if (refused.reason == Refusal::None) return true;
    refused.offset += begin;
    first.Note(i, refused);
    return false;
  });
  return first.Found() ? first.Value() : RefusedPair{};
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

PiecePlan PlanPieces(std::string_view text, Direction direction, LineBreaks breaks,
                     const PieceOptions& options) {
  PiecePlan plan;
  plan.ends = PieceEnds(text, std::max<std::size_t>(options.piece_size, 1));
  plan.places.assign(plan.ends.size() + 1, 0);
  ShareOut(plan.ends.size(), options.threads, [&](unsigned /*worker*/, std::size_t i) {
    const std::size_t begin = i == 0 ? 0 : plan.ends[i - 1];
    const std::string_view piece = text.substr(begin, plan.ends[i] - begin);
    plan.places[i + 1] =
        direction == Direction::ToText ? TextSize(piece, breaks) : KeltoTextSize(piece, breaks);
    return true;
  });
  for (std::size_t i = 1; i < plan.places.size(); ++i) plan.places[i] += plan.places[i - 1];
  return plan;
}

PiecesResult ConvertIntoPlace(std::string_view text, Direction direction, LineBreaks breaks,
                              const PieceOptions& options, const PiecePlan& plan, char* out) {
  const unsigned threads = std::max(options.threads, 1U);
  // Each piece is converted in the caches first and only then copied to its
  // place: a text that changed since the plan must not write past it.
  std::vector<std::unique_ptr<char[]>> buffers(threads);
  const std::size_t buffer_size =
      BufferSize(std::max<std::size_t>(options.piece_size, 1), text.size());
  // Each thread takes runs of neighbouring pieces: the pages of a file
  // come in large parts, and two threads in one part wait for each other.
  constexpr std::size_t kPiecesPerRun = 64;
  const std::size_t pieces = plan.ends.size();
  FirstFailure<PiecesResult> first;
  ShareOut((pieces + kPiecesPerRun - 1) / kPiecesPerRun, threads,
           [&](unsigned worker, std::size_t run) {
             std::unique_ptr<char[]>& buffer = buffers[worker];
             if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
             for (std::size_t i = run * kPiecesPerRun;
                  i < std::min(pieces, (run + 1) * kPiecesPerRun); ++i) {
               const std::size_t begin = i == 0 ? 0 : plan.ends[i - 1];
               const ConvertedPiece piece =
                   ConvertPiece(text, begin, plan.ends[i], direction, breaks, buffer.get());
               if (piece.refused.reason != Refusal::None) {
                 first.Note(i, {PiecesOutcome::Refused, piece.refused});
                 return false;
               }
               if (piece.length != plan.places[i + 1] - plan.places[i]) {
                 first.Note(i, {PiecesOutcome::Changed, {}});
                 return false;
               }
               std::memcpy(out + plan.places[i], buffer.get(), piece.length);
             }
             return true;
           });
  return first.Found() ? first.Value() : PiecesResult{};
}

}  // namespace kelto::cli
