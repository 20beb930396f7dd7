#pragma once

// The undo history of the text view. A step remembers one range of the text
// and what the range held on the other side of the step: undoing swaps the
// range with that text, redoing swaps it back. So each step keeps one copy of
// text, never two.
//
// The steps together keep a limited amount of text: each window command on
// a large text keeps the whole text before it, and a long session would
// otherwise grow until nothing more could be written. Beyond the limit the
// oldest steps go; the step just done always stays, however large.

#include <QString>
#include <cassert>
#include <cstdint>
#include <numeric>
#include <vector>

namespace forms::backend {

struct TextSelection {
  qsizetype Anchor = 0;
  qsizetype Caret = 0;
  bool operator==(const TextSelection&) const = default;
};

// Composing: the selection that a pre-edit text took, to which the commit belongs.
enum class EditKind : std::uint8_t { Typing, Deleting, Composing, Other, Command };

struct UndoStep {
  qsizetype Pos = 0;
  qsizetype Length = 0;  // of the range in the text on the step's current side
  QString Other;         // the range on the other side
  TextSelection Before;  // the selection before the step, restored by undo
  TextSelection After;   // and after it, restored by redo
  EditKind Kind = EditKind::Other;
  std::uint64_t Group = 0;  // the window command that made it, 0 for none
};

class UndoHistory {
 public:
  // 256 MiB of text: eight commands on a text of 16 MiB, hundreds on one of 1 MiB.
  static constexpr qsizetype kDefaultLimit = qsizetype{128} << 20;

  explicit UndoHistory(qsizetype Limit = kDefaultLimit) : limit_(Limit) {}

  bool CanUndo() const { return done_ > 0; }
  bool CanRedo() const { return done_ < steps_.size(); }

  // The step that undo would take back, or null.
  UndoStep* Top() { return done_ > 0 ? &steps_[done_ - 1] : nullptr; }
  UndoStep& NextUndo() { return steps_[done_ - 1]; }
  UndoStep& NextRedo() { return steps_[done_]; }
  void Undone() { --done_; }
  void Redone() { ++done_; }

  // Makes room for one more step, so that Push and DropRedo cannot throw.
  void Reserve() { steps_.reserve(done_ + 1); }
  // Then drops the oldest steps while the history keeps more than its limit.
  void Push(UndoStep&& Step) noexcept {
    DropRedo();
    held_ += Step.Other.size();
    steps_.push_back(std::move(Step));
    ++done_;
    std::size_t drop = 0;
    while (held_ > limit_ && done_ - drop > 1) held_ -= steps_[drop++].Other.size();
    steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(drop));
    done_ -= drop;
    assert(held_ == Counted());
  }
  // What Step keeps from now on (an undo or redo swapped it, an edit grew it).
  void SetOther(UndoStep& Step, QString&& Other) noexcept {
    held_ += Other.size() - Step.Other.size();
    Step.Other = std::move(Other);
    assert(held_ == Counted());
  }
  void DropRedo() noexcept {
    for (std::size_t i = done_; i < steps_.size(); ++i) held_ -= steps_[i].Other.size();
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(done_), steps_.end());
  }
  void Clear() noexcept {
    steps_.clear();
    done_ = 0;
    held_ = 0;
  }

 private:
  qsizetype Counted() const {
    return std::accumulate(
        steps_.cbegin(), steps_.cend(), qsizetype{0},
        [](qsizetype units, const UndoStep& step) { return units + step.Other.size(); });
  }

  std::vector<UndoStep> steps_;
  std::size_t done_ = 0;
  qsizetype held_ = 0;
  qsizetype limit_;
};

}  // namespace forms::backend
