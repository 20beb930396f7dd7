#pragma once

// The undo history of the editor. A step remembers one range of the text
// and what the range held on the other side of the step: undoing swaps the
// range with that text, redoing swaps it back. So each step keeps one copy of
// text, never two.
//
// The steps together keep a limited amount of text: each window command on
// a large text keeps the whole text before it, and a long session would
// otherwise grow until nothing more could be written. Beyond the limit the
// oldest steps go; the step just done always stays, however large.
//
// A command group, opened and closed by the program around one of its
// commands, makes all the command's writes one step. A tentative step (the
// selection that an input method's composition took away) waits for the
// composition's commit, which joins it.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace textedit {

struct Selection {
  std::ptrdiff_t Anchor = 0;
  std::ptrdiff_t Caret = 0;
  bool operator==(const Selection&) const = default;
};

// Composing: the tentative step of a composition, to which its commit belongs.
enum class EditKind : std::uint8_t { Typing, Deleting, Composing, Other, Command };

struct UndoStep {
  std::ptrdiff_t Pos = 0;
  std::ptrdiff_t Length = 0;  // of the range in the text on the step's current side
  std::u16string Other;       // the range on the other side
  Selection Before;           // the selection before the step, restored by undo
  Selection After;            // and after it, restored by redo
  EditKind Kind = EditKind::Other;
  std::uint64_t Group = 0;  // the command group that made it, 0 for none
};

class UndoHistory {
 public:
  // 256 MiB of text: eight commands on a text of 16 MiB, hundreds on one of 1 MiB.
  static constexpr std::ptrdiff_t kDefaultLimit = std::ptrdiff_t{128} << 20;

  explicit UndoHistory(std::ptrdiff_t Limit = kDefaultLimit) : limit_(Limit) {}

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
  void Push(UndoStep&& Step) noexcept;
  // What Step keeps from now on (an undo or redo swapped it, an edit grew it).
  void SetOther(UndoStep& Step, std::u16string&& Other) noexcept;
  // Step.Other was swapped in place and held Before units.
  void Swapped(const UndoStep& Step, std::ptrdiff_t Before) noexcept {
    held_ += static_cast<std::ptrdiff_t>(Step.Other.size()) - Before;
  }
  void DropRedo() noexcept;
  void Clear() noexcept;

  // Command groups nest; the outermost one decides. Group() is the open
  // group, 0 when none is open.
  void BeginGroup() {
    if (openGroups_++ == 0) ++lastGroup_;
  }
  void EndGroup() {
    assert(openGroups_ > 0);
    --openGroups_;
  }
  std::uint64_t Group() const { return openGroups_ > 0 ? lastGroup_ : 0; }

 private:
  std::ptrdiff_t Counted() const;

  std::vector<UndoStep> steps_;
  std::size_t done_ = 0;
  std::ptrdiff_t held_ = 0;
  std::ptrdiff_t limit_;
  int openGroups_ = 0;
  std::uint64_t lastGroup_ = 0;
};

}  // namespace textedit
