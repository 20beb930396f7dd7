#pragma once

// The undo history of the text view. A step remembers one range of the text
// and what the range held on the other side of the step: undoing swaps the
// range with that text, redoing swaps it back. So each step keeps one copy of
// text, never two.

#include <QString>
#include <cstdint>
#include <vector>

namespace forms::backend {

struct TextSelection {
  qsizetype Anchor = 0;
  qsizetype Caret = 0;
  bool operator==(const TextSelection&) const = default;
};

enum class EditKind : std::uint8_t { Typing, Deleting, Other, Command };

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
  void Push(UndoStep&& Step) noexcept {
    DropRedo();
    steps_.push_back(std::move(Step));
    ++done_;
  }
  void DropRedo() noexcept {
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(done_), steps_.end());
  }
  void Clear() noexcept {
    steps_.clear();
    done_ = 0;
  }

 private:
  std::vector<UndoStep> steps_;
  std::size_t done_ = 0;
};

}  // namespace forms::backend
