#include "UndoHistory.h"

#include <numeric>
#include <utility>

#include "Parallel.h"

namespace textedit {
namespace {

std::ptrdiff_t Held(const UndoStep& step) { return static_cast<std::ptrdiff_t>(step.Other.size()); }

// The text of a step that goes: a large one gives its pages back at once.
void Release(UndoStep& step) noexcept {
  ReleaseLargeBlock(step.Other.data(), step.Other.capacity() * sizeof(char16_t));
}

}  // namespace

void UndoHistory::Push(UndoStep&& step) noexcept {
  DropRedo();
  held_ += Held(step);
  steps_.push_back(std::move(step));
  ++done_;
  std::size_t drop = 0;
  while (held_ > limit_ && done_ - drop > 1) {
    Release(steps_[drop]);
    held_ -= Held(steps_[drop++]);
  }
  steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(drop));
  done_ -= drop;
  assert(held_ == Counted());
}

void UndoHistory::SetOther(UndoStep& step, std::u16string&& other) noexcept {
  held_ += static_cast<std::ptrdiff_t>(other.size()) - Held(step);
  Release(step);
  step.Other = std::move(other);
  assert(held_ == Counted());
}

void UndoHistory::DropRedo() noexcept {
  for (std::size_t i = done_; i < steps_.size(); ++i) {
    Release(steps_[i]);
    held_ -= Held(steps_[i]);
  }
  steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(done_), steps_.end());
}

void UndoHistory::Clear() noexcept {
  for (UndoStep& step : steps_) Release(step);
  steps_.clear();
  done_ = 0;
  held_ = 0;
}

std::ptrdiff_t UndoHistory::Counted() const {
  return std::accumulate(
      steps_.cbegin(), steps_.cend(), std::ptrdiff_t{0},
      [](std::ptrdiff_t units, const UndoStep& step) { return units + Held(step); });
}

}  // namespace textedit
