#include "Document.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Clipboard.h"

namespace textedit {
namespace {

// How far the grapheme and word searches look around a position.
constexpr std::ptrdiff_t kSearchWindow = 256;

}  // namespace

// ---------------------------------------------------------------- caret and selection

std::u16string Document::SelectedText() const {
  return buffer_.Mid(SelectionStart(), SelectionEnd() - SelectionStart());
}

void Document::Select(std::ptrdiff_t anchor, std::ptrdiff_t caret) {
  anchor_ = anchor;
  caret_ = caret;
  mergeable_ = false;
}

void Document::Recover() {
  anchor_ = std::clamp<std::ptrdiff_t>(anchor_, 0, Size());
  caret_ = std::clamp<std::ptrdiff_t>(caret_, 0, Size());
  mergeable_ = false;
}

// ---------------------------------------------------------------- characters and words

WordClass Document::ClassOf(char16_t c) const {
  if (rules_.IsSpace(c) || TextBuffer::IsBreakChar(c)) return WordClass::Space;
  if (rules_.IsLetterNumberOrMark(c) || IsSurrogate(c) || c == u'_') return WordClass::Word;
  return WordClass::Other;
}

std::ptrdiff_t Document::NextCharacter(std::ptrdiff_t pos) const {
  const std::ptrdiff_t size = Size();
  if (pos >= size) return size;
  const std::u16string window = buffer_.Mid(pos, kSearchWindow);
  const std::ptrdiff_t next = rules_.NextBoundary(window, 0);
  return next > 0 ? pos + next : pos + static_cast<std::ptrdiff_t>(window.size());
}

std::ptrdiff_t Document::PreviousCharacter(std::ptrdiff_t pos) const {
  if (pos <= 0) return 0;
  const std::ptrdiff_t start = std::max<std::ptrdiff_t>(0, pos - kSearchWindow);
  const std::u16string window = buffer_.Mid(start, pos - start);
  const std::ptrdiff_t previous =
      rules_.PreviousBoundary(window, static_cast<std::ptrdiff_t>(window.size()));
  return start + std::max<std::ptrdiff_t>(0, previous);
}

std::ptrdiff_t Document::ClampCaret(std::ptrdiff_t pos) const {
  const std::ptrdiff_t size = Size();
  pos = std::clamp<std::ptrdiff_t>(pos, 0, size);
  if (pos == 0 || pos == size) return pos;
  const std::ptrdiff_t start = std::max<std::ptrdiff_t>(0, pos - kSearchWindow);
  const std::u16string window = buffer_.Mid(start, std::min(size, pos + kSearchWindow) - start);
  if (rules_.IsBoundary(window, pos - start)) return pos;
  return start + std::max<std::ptrdiff_t>(0, rules_.PreviousBoundary(window, pos - start));
}

std::ptrdiff_t Document::NextWord(std::ptrdiff_t pos) const {
  const std::ptrdiff_t size = Size();
  if (pos >= size) return size;
  const WordClass at = ClassOf(buffer_.At(pos));
  if (at != WordClass::Space) {
    while (pos < size && ClassOf(buffer_.At(pos)) == at) ++pos;
  }
  while (pos < size && ClassOf(buffer_.At(pos)) == WordClass::Space) ++pos;
  return pos == size ? pos : NextCharacter(PreviousCharacter(pos)) > pos ? ClampCaret(pos) : pos;
}

std::ptrdiff_t Document::PreviousWord(std::ptrdiff_t pos) const {
  if (pos <= 0) return 0;
  while (pos > 0 && ClassOf(buffer_.At(pos - 1)) == WordClass::Space) --pos;
  if (pos == 0) return 0;
  const WordClass at = ClassOf(buffer_.At(pos - 1));
  while (pos > 0 && ClassOf(buffer_.At(pos - 1)) == at) --pos;
  return ClampCaret(pos);
}

Selection Document::WordAt(std::ptrdiff_t pos) const {
  const std::ptrdiff_t size = Size();
  if (size == 0) return {pos, pos};
  const std::ptrdiff_t at = pos < size ? pos : pos - 1;
  const WordClass word = ClassOf(buffer_.At(at));
  std::ptrdiff_t start = at;
  std::ptrdiff_t end = at;
  while (start > 0 && ClassOf(buffer_.At(start - 1)) == word) --start;
  while (end < size && ClassOf(buffer_.At(end)) == word) ++end;
  return {ClampCaret(start), end};
}

// ---------------------------------------------------------------- edits

std::u16string_view Document::Fitting(std::u16string_view text, std::ptrdiff_t replaced,
                                      bool whole) const {
  if (maxLength_ <= 0) return text;
  const std::ptrdiff_t room = std::max<std::ptrdiff_t>(0, maxLength_ - (Size() - replaced));
  if (static_cast<std::ptrdiff_t>(text.size()) <= room) return text;
  if (whole) return {};
  auto end = static_cast<std::size_t>(room);
  // Never half a surrogate pair or half a CR LF.
  if (end > 0 && IsHighSurrogate(text[end - 1])) --end;
  if (end > 0 && text[end - 1] == u'\r' && text[end] == u'\n') --end;
  return text.substr(0, end);
}

void Document::ReplaceInBuffer(std::ptrdiff_t pos, std::ptrdiff_t length,
                               std::u16string_view with) {
  if (follower_ == nullptr) {
    buffer_.Replace(pos, length, with);
    return;
  }
  follower_->Replacing(buffer_, pos, length);
  buffer_.Replace(pos, length, with);  // on an error, the follower is told nothing more
  follower_->Replaced(buffer_, pos, length, static_cast<std::ptrdiff_t>(with.size()));
}

UndoStep* Document::JoinedStep() {
  UndoStep* top = history_.Top();
  const std::uint64_t group = history_.Group();
  const bool joins = group != 0 && top != nullptr && top->Kind == EditKind::Command &&
                     top->Group == group && top->Pos == 0 && top->Length == Size();
  return joins ? top : nullptr;
}

void Document::SetText(std::u16string&& storage, std::ptrdiff_t size) {
  watcher_.TextChanging(ChangeCause::Written);
  const Selection before = Selected();
  const std::ptrdiff_t old_size = Size();
  history_.Reserve();  // first: it may move the steps
  UndoStep* joined = JoinedStep();
  buffer_.Swap(storage, size);  // Storage now holds the old text
  if (follower_ != nullptr) follower_->Exchanged();
  ++revision_;
  if (joined != nullptr) {
    joined->Length = size;
    joined->After = {};
    history_.DropRedo();
  } else {
    history_.Push({0, size, std::move(storage), before, {}, EditKind::Command, history_.Group()});
  }
  anchor_ = caret_ = 0;
  mergeable_ = false;
  watcher_.TextChanged({0, old_size, size, ChangeCause::Written, {}});
}

void Document::WriteText(const TextBuffer::Source& text) {
  UndoStep* joined = JoinedStep();
  if (joined != nullptr && buffer_.HasRoomFor(text)) {
    watcher_.TextChanging(ChangeCause::Written);
    const std::ptrdiff_t old_size = Size();
    buffer_.Rewrite(text);
    if (follower_ != nullptr) follower_->Exchanged();
    ++revision_;
    joined->Length = Size();
    joined->After = {};
    history_.DropRedo();
    anchor_ = caret_ = 0;
    mergeable_ = false;
    watcher_.TextChanged({0, old_size, Size(), ChangeCause::Written, {}});
    return;
  }
  const std::ptrdiff_t room = TextBuffer::RoomFor(text.Units);
  std::u16string storage;
  storage.reserve(static_cast<std::size_t>(text.Units + room));
  text.Append(storage);
  const auto size = static_cast<std::ptrdiff_t>(storage.size());
  // A text of far fewer units than announced (mostly not ASCII, from
  // UTF-8) would keep much memory that it never uses.
  if (text.Units - size > size / 8 + room) {
    std::u16string fitted;
    fitted.reserve(static_cast<std::size_t>(size + TextBuffer::RoomFor(size)));
    fitted.append(storage);
    storage.swap(fitted);
  }
  SetText(std::move(storage), size);
}

void Document::Edit(std::ptrdiff_t pos, std::ptrdiff_t length, std::u16string_view with,
                    EditKind kind, std::ptrdiff_t caret_after) {
  if (length == 0 && with.empty()) return;
  watcher_.TextChanging(ChangeCause::Edited);
  const Selection before = Selected();
  const auto with_size = static_cast<std::ptrdiff_t>(with.size());
  UndoStep* top = history_.Top();
  bool merge = false;
  if (top != nullptr && mergeable_ && top->Kind == kind) {
    if (kind == EditKind::Typing) {
      // A new word (a letter after a space) begins a new step.
      const bool new_word =
          pos > 0 && rules_.IsSpace(buffer_.At(pos - 1)) && !rules_.IsSpace(with.front());
      merge = length == 0 && pos == top->Pos + top->Length && !new_word;
    } else if (kind == EditKind::Deleting) {
      merge = with.empty() && top->Length == 0 && (pos + length == top->Pos || pos == top->Pos);
    }
  }
  // The commit of the composition that took the selection (any other edit
  // has ended the composition first, and with it the chance to merge).
  if (top != nullptr && mergeable_ && top->Kind == EditKind::Composing && kind == EditKind::Other) {
    merge = true;
  }
  std::u16string other;
  std::ptrdiff_t merged_pos = pos;
  std::ptrdiff_t merged_length = with_size;
  if (merge) {
    // The step's range grows by what this edit takes that it did not hold.
    const std::ptrdiff_t from = std::min(pos, top->Pos);
    const std::ptrdiff_t to = std::max(pos + length, top->Pos + top->Length);
    other = buffer_.Mid(from, top->Pos - from);
    other += top->Other;
    other += buffer_.Mid(top->Pos + top->Length, to - top->Pos - top->Length);
    merged_pos = from;
    merged_length = to - from + with_size - length;
  } else {
    other = buffer_.Mid(pos, length);
    history_.Reserve();
  }
  const std::ptrdiff_t caret = caret_after >= 0 ? caret_after : pos + with_size;
  ReplaceInBuffer(pos, length, with);
  ++revision_;
  if (merge) {
    top->Pos = merged_pos;
    top->Length = merged_length;
    history_.SetOther(*top, std::move(other));
    top->After = {caret, caret};
    history_.DropRedo();
  } else {
    history_.Push({pos, with_size, std::move(other), before, {caret, caret}, kind, 0});
  }
  anchor_ = caret_ = caret;
  mergeable_ =
      kind == EditKind::Typing || kind == EditKind::Deleting || kind == EditKind::Composing;
  watcher_.TextChanged({pos, length, with_size, ChangeCause::Edited, with});
}

void Document::ApplyStep(UndoStep& step, bool undoing) {
  const ChangeCause cause = undoing ? ChangeCause::Undone : ChangeCause::Redone;
  watcher_.TextChanging(cause);
  const std::ptrdiff_t old_length = step.Length;
  const auto new_length = static_cast<std::ptrdiff_t>(step.Other.size());
  if (step.Pos == 0 && step.Length == Size()) {
    buffer_.Swap(step.Other, new_length);
    history_.Swapped(step, new_length);
    if (follower_ != nullptr) follower_->Exchanged();
  } else {
    std::u16string current = buffer_.Mid(step.Pos, step.Length);
    ReplaceInBuffer(step.Pos, step.Length, step.Other);
    history_.SetOther(step, std::move(current));
  }
  step.Length = new_length;
  ++revision_;
  if (undoing) {
    history_.Undone();
  } else {
    history_.Redone();
  }
  const Selection selection = undoing ? step.Before : step.After;
  anchor_ = std::clamp<std::ptrdiff_t>(selection.Anchor, 0, Size());
  caret_ = std::clamp<std::ptrdiff_t>(selection.Caret, 0, Size());
  mergeable_ = false;
  watcher_.TextChanged({step.Pos, old_length, new_length, cause, {}});
}

void Document::Undo() {
  if (!readOnly_ && history_.CanUndo()) ApplyStep(history_.NextUndo(), true);
}

void Document::Redo() {
  if (!readOnly_ && history_.CanRedo()) ApplyStep(history_.NextRedo(), false);
}

void Document::Insert(std::u16string_view text, EditKind kind) {
  if (readOnly_) return;
  const std::ptrdiff_t start = SelectionStart();
  const std::ptrdiff_t length = SelectionEnd() - start;
  // A typed key that does not fit is refused whole; a paste is cut to fit.
  const std::u16string_view fitting =
      Fitting(text, length, kind != EditKind::Other || text == u"\r\n");
  if (fitting.empty()) return;
  Edit(start, length, fitting, HasSelection() ? EditKind::Other : kind);
}

void Document::InsertFromClipboard(std::u16string_view text) {
  if (text.empty()) return;
  Insert(FromClipboard(text), EditKind::Other);
}

void Document::RemoveTo(std::ptrdiff_t pos) {
  if (readOnly_) return;
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  if (pos == caret_) return;
  Edit(std::min(pos, caret_), std::abs(pos - caret_), {}, EditKind::Deleting);
}

void Document::DeleteSelection() {
  if (readOnly_ || !HasSelection()) return;
  Edit(SelectionStart(), SelectionEnd() - SelectionStart(), {}, EditKind::Other);
}

void Document::ReplaceRange(std::ptrdiff_t pos, std::ptrdiff_t length, std::u16string_view with) {
  if (readOnly_) return;
  const std::ptrdiff_t from = ClampCaret(pos);
  const std::ptrdiff_t to = std::max(from, ClampCaret(pos + std::max<std::ptrdiff_t>(0, length)));
  Edit(from, to - from, with, EditKind::Other);
}

void Document::Commit(std::ptrdiff_t replacement_start, std::ptrdiff_t replacement_length,
                      std::u16string_view text) {
  const std::ptrdiff_t start = SelectionStart();
  const std::ptrdiff_t end = SelectionEnd();
  const std::ptrdiff_t selected = end - start;
  // The replaced range [From, To) in the text without the selection.
  const std::ptrdiff_t rest = Size() - selected;
  const std::ptrdiff_t from = std::clamp<std::ptrdiff_t>(start + replacement_start, 0, rest);
  const std::ptrdiff_t to = std::clamp<std::ptrdiff_t>(from + replacement_length, from, rest);
  const std::u16string_view commit = Fitting(text, selected + to - from, false);
  const auto commit_size = static_cast<std::ptrdiff_t>(commit.size());
  // The same in the text with the selection, which starts at Start.
  const auto held = [start, selected](std::ptrdiff_t p) { return p < start ? p : p + selected; };
  const std::ptrdiff_t first = std::min(from, start);
  const std::ptrdiff_t last = std::max(held(to), end);
  std::u16string with = buffer_.Mid(first, start - first) + buffer_.Mid(end, last - end);
  with.replace(static_cast<std::size_t>(from - first), static_cast<std::size_t>(to - from), commit);
  // The caret goes behind the commit; with none, it stays where it was.
  std::ptrdiff_t caret = from + commit_size;
  if (commit.empty()) caret = start <= from ? start : start >= to ? start - (to - from) : from;
  if (last > first || !with.empty()) Edit(first, last - first, with, EditKind::Other, caret);
}

}  // namespace textedit
