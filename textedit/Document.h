#pragma once

// The editor's state without a view: the text, its undo history, the caret
// and the selection, and the rules of every edit.
//
// Undo steps: typing within a word is one step, a new word begins the next;
// deleting on (Backspace, Delete) is one step; the selection that a
// composition took and the composition's commit are one step; all writes of
// one command group are one step; any other edit is a step of its own. An
// edit that changes nothing adds none.
//
// The view learns of every change through its watcher: before (so that it
// can drop what it shows of an input method's text) and after, with the
// range that changed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Characters.h"
#include "TextBuffer.h"
#include "UndoHistory.h"

namespace textedit {

// Why the text changed.
enum class ChangeCause : std::uint8_t { Edited, Undone, Redone, Written };

struct Change {
  std::ptrdiff_t Pos = 0;
  std::ptrdiff_t OldLength = 0;
  std::ptrdiff_t NewLength = 0;
  ChangeCause Cause = ChangeCause::Edited;
  // What an edit put in (valid during the call; empty for other causes).
  std::u16string_view Inserted;
};

class DocumentWatcher {
 public:
  DocumentWatcher() = default;
  DocumentWatcher(const DocumentWatcher&) = delete;
  DocumentWatcher& operator=(const DocumentWatcher&) = delete;

  // Nothing has changed yet; may throw, which leaves the document as it is.
  virtual void TextChanging(ChangeCause Cause) = 0;
  // The text, the history, the caret and the selection are those after the
  // change. What the watcher throws goes to the caller.
  virtual void TextChanged(const Change& What) = 0;

 protected:
  ~DocumentWatcher() = default;
};

// Follows the buffer's changes as they happen, within them: the layout's
// scroll estimate. Its calls throw nothing.
class BufferFollower {
 public:
  BufferFollower() = default;
  BufferFollower(const BufferFollower&) = delete;
  BufferFollower& operator=(const BufferFollower&) = delete;

  // [Pos, Pos + Length) is about to become NewLength units.
  virtual void Replacing(const TextBuffer& Buffer, std::ptrdiff_t Pos,
                         std::ptrdiff_t Length) noexcept = 0;
  virtual void Replaced(const TextBuffer& Buffer, std::ptrdiff_t Pos, std::ptrdiff_t Length,
                        std::ptrdiff_t New_length) noexcept = 0;
  // The whole text was exchanged.
  virtual void Exchanged() noexcept = 0;

 protected:
  ~BufferFollower() = default;
};

class Document {
 public:
  Document(const CharacterRules& Rules, DocumentWatcher& Watcher)
      : rules_(Rules), watcher_(Watcher) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  void SetFollower(BufferFollower* Follower) { follower_ = Follower; }

  const TextBuffer& Buffer() const { return buffer_; }
  std::u16string_view Text() const { return buffer_.Text(); }
  std::ptrdiff_t Size() const { return buffer_.Size(); }
  // Counts the changes of the text.
  std::uint64_t Revision() const { return revision_; }

  // Keys, pastes and input methods change nothing; the program's writes do.
  void SetReadOnly(bool On) { readOnly_ = On; }
  bool ReadOnly() const { return readOnly_; }
  // The most UTF-16 code units that typing and pasting leave; 0: no limit.
  void SetMaxLength(std::ptrdiff_t Units) { maxLength_ = Units; }
  std::ptrdiff_t MaxLength() const { return maxLength_; }

  // ---- caret and selection
  Selection Selected() const { return {anchor_, caret_}; }
  std::ptrdiff_t Anchor() const { return anchor_; }
  std::ptrdiff_t Caret() const { return caret_; }
  std::ptrdiff_t SelectionStart() const { return std::min(anchor_, caret_); }
  std::ptrdiff_t SelectionEnd() const { return std::max(anchor_, caret_); }
  bool HasSelection() const { return anchor_ != caret_; }
  bool AllSelected() const { return SelectionStart() == 0 && SelectionEnd() == Size(); }
  std::u16string SelectedText() const;
  // Sets both as given (whole characters, within the text); the next edit
  // begins a step of its own.
  void Select(std::ptrdiff_t Anchor, std::ptrdiff_t Caret);
  void SelectAll() { Select(0, Size()); }
  // Ends the merging of typing or deleting into the last step.
  void EndMerging() { mergeable_ = false; }

  // ---- characters and words
  // Caret steps by what the user sees as one character, and by words.
  std::ptrdiff_t NextCharacter(std::ptrdiff_t Pos) const;
  std::ptrdiff_t PreviousCharacter(std::ptrdiff_t Pos) const;
  // Pos within the text and at the start of a character.
  std::ptrdiff_t ClampCaret(std::ptrdiff_t Pos) const;
  // Ctrl+Right: behind the word (or run of other characters) and the spaces after it.
  std::ptrdiff_t NextWord(std::ptrdiff_t Pos) const;
  std::ptrdiff_t PreviousWord(std::ptrdiff_t Pos) const;
  WordClass ClassOf(char16_t C) const;
  // The run of one class at Pos (or before it, at the end): what a double click selects.
  Selection WordAt(std::ptrdiff_t Pos) const;

  // ---- edits
  // The program's write: replaces the whole content by the first Size units
  // of Storage (the rest is room for the gap) as one undo step (within a
  // command group, one step for all of the group's writes) and puts the
  // caret at the start.
  void SetText(std::u16string&& Storage, std::ptrdiff_t Size);
  // The same with Text put straight into the text's storage: a block of
  // Text's size, with room behind it (reserved, not yet touched) for the
  // edits to come, or, when the write joins the step of its command group
  // (which holds the text before the group's first write, so that nothing
  // keeps the text now shown), the text's own block if it has the room.
  void WriteText(const TextBuffer::Source& Text);
  void BeginCommand() { history_.BeginGroup(); }
  void EndCommand() { history_.EndGroup(); }

  // Replaces [Pos, Pos + Length) by With as one undo step, or as part of the
  // step before when it continues it. Caret_after: where the caret goes; -1:
  // behind With.
  void Edit(std::ptrdiff_t Pos, std::ptrdiff_t Length, std::u16string_view With, EditKind Kind,
            std::ptrdiff_t Caret_after = -1);
  // Typing or a paste in place of the selection, cut to fit the maximum
  // length (a typed key that does not fit is refused whole).
  void Insert(std::u16string_view Text, EditKind Kind);
  // A paste: line breaks as the clipboard has them (see Clipboard.h).
  void InsertFromClipboard(std::u16string_view Text);
  // Backspace and Delete: the selection, or from the caret to Pos.
  void RemoveTo(std::ptrdiff_t Pos);
  void DeleteSelection();
  // A range, clamped to the text and to whole characters, as one undo step.
  void ReplaceRange(std::ptrdiff_t Pos, std::ptrdiff_t Length, std::u16string_view With);
  // An input method's commit: it replaces the selection, and the range that
  // the replacement start and length give relative to the caret once the
  // selection is gone; all in one edit.
  void Commit(std::ptrdiff_t Replacement_start, std::ptrdiff_t Replacement_length,
              std::u16string_view Text);

  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }
  void Undo();
  void Redo();
  // Forgets every undo and redo step (the edit control's EM_EMPTYUNDOBUFFER).
  void ClearHistory() noexcept {
    history_.Clear();
    mergeable_ = false;
  }

  // What of Text fits the maximum length in place of Replaced units: all,
  // a part (whole characters) or, when Whole, nothing.
  std::u16string_view Fitting(std::u16string_view Text, std::ptrdiff_t Replaced, bool Whole) const;

  // After an error: the caret and the selection within the text again.
  void Recover();

 private:
  // Top, when a write now joins it: the step of the open command group,
  // holding the text before the group's first write.
  UndoStep* JoinedStep();
  void ApplyStep(UndoStep& Step, bool Undoing);
  void ReplaceInBuffer(std::ptrdiff_t Pos, std::ptrdiff_t Length, std::u16string_view With);

  const CharacterRules& rules_;
  DocumentWatcher& watcher_;
  BufferFollower* follower_ = nullptr;
  TextBuffer buffer_;
  UndoHistory history_;
  std::ptrdiff_t anchor_ = 0;
  std::ptrdiff_t caret_ = 0;
  bool mergeable_ = false;
  bool readOnly_ = false;
  std::ptrdiff_t maxLength_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace textedit
