#pragma once

// The text of the editor: one exact UTF-16 string and the index of its
// paragraphs. A paragraph ends at CR LF, at a lone CR, at a lone LF, at
// U+2028 or at U+2029; no other character ends one.
//
// The characters are kept with a gap at the place of the last edit, so that
// typing in the middle of a long text moves nothing; reading the whole text
// moves the gap behind it. Every change has the strong guarantee: when it
// throws (out of memory), the text and the index are as they were.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace textedit {

class TextBuffer {
 public:
  TextBuffer() : starts_{0} {}

  // The whole text, valid until the next change (moves the gap behind it,
  // which moves what lies behind the gap).
  std::u16string_view Text() const;
  std::ptrdiff_t Size() const { return static_cast<std::ptrdiff_t>(text_.size()) - gap_; }
  char16_t At(std::ptrdiff_t Pos) const {
    return text_[static_cast<std::size_t>(Pos < gapStart_ ? Pos : Pos + gap_)];
  }
  // [Pos, Pos + Length), cut at the end of the text.
  std::u16string Mid(std::ptrdiff_t Pos, std::ptrdiff_t Length) const;
  // The same without a copy: the part before the gap and the part behind it
  // (either may be empty), valid until the next change.
  struct Pieces {
    std::u16string_view First;
    std::u16string_view Second;
  };
  Pieces Span(std::ptrdiff_t Pos, std::ptrdiff_t Length) const;

  std::ptrdiff_t ParagraphCount() const { return static_cast<std::ptrdiff_t>(starts_.size()); }
  // The paragraph that holds position Pos: its start <= Pos < next start
  // (the last one also holds the end of the text).
  std::ptrdiff_t ParagraphOf(std::ptrdiff_t Pos) const;
  std::ptrdiff_t ParagraphStart(std::ptrdiff_t Paragraph) const {
    return starts_[static_cast<std::size_t>(Paragraph)] + (Paragraph >= shiftFrom_ ? shift_ : 0);
  }
  // Where the paragraph's characters end, before its line break.
  std::ptrdiff_t ParagraphEnd(std::ptrdiff_t Paragraph) const;

  // Replaces [Pos, Pos + Length) by With.
  void Replace(std::ptrdiff_t Pos, std::ptrdiff_t Length, std::u16string_view With);
  // Replaces the whole text by the first Size units of Storage, which then
  // holds the old text. The units of Storage behind Size (and its spare
  // capacity, up to kWriteRoom) become the gap, so that the first edit after
  // a write need not copy the text to make room.
  void Swap(std::u16string& Storage, std::ptrdiff_t Size);
  void Swap(std::u16string& Text) { Swap(Text, static_cast<std::ptrdiff_t>(Text.size())); }

  // A whole text that a write puts straight into the buffer's storage.
  struct Source {
    // At most this many units.
    std::ptrdiff_t Units = 0;
    // At most this many of them CR, LF, U+2028 or U+2029; asked only for a
    // write into the text's own storage.
    std::function<std::ptrdiff_t()> Breaks;
    // Appends the units to Out: at most Units, so that storage with that
    // much capacity to spare never grows. Never throws.
    std::function<void(std::u16string& Out)> Append;
  };
  // Whether the text's own storage has room for Text.
  bool HasRoomFor(const Source& Text) const {
    return static_cast<std::size_t>(Text.Units) <= text_.capacity();
  }
  // Replaces the whole text by Text in the text's own storage, which has
  // the room for it (HasRoomFor): the old text is gone, and no second block
  // is needed. Throws (out of memory) only before it changes anything.
  void Rewrite(const Source& Text);

  // The room that a write leaves for the gap behind its text: a long spell
  // of typing goes in without moving the text to a larger block.
  static constexpr std::ptrdiff_t kWriteRoom = std::ptrdiff_t{1} << 14;
  // The room that an edit larger than the gap leaves behind what it needs:
  // a sixteenth of the text, so that a run of such edits copies the text
  // only now and then.
  static std::ptrdiff_t RoomFor(std::ptrdiff_t Size) {
    return std::max<std::ptrdiff_t>(kLeastRoom, Size / 16);
  }

  // A position is a line break's end: the start of a paragraph other than the first.
  static bool IsBreakChar(char16_t C) {
    return C == u'\r' || C == u'\n' || C == u'\u2028' || C == u'\u2029';
  }

 private:
  static constexpr std::ptrdiff_t kLeastRoom = 4096;

  void MoveGap(std::ptrdiff_t Pos) const noexcept;
  void MoveShift(std::ptrdiff_t To) noexcept;

  // The characters [0, gapStart_) and [gapStart_ + gap_, text_.size()); the
  // gap between them holds nothing of the text.
  mutable std::u16string text_;
  mutable std::ptrdiff_t gapStart_ = 0;
  std::ptrdiff_t gap_ = 0;
  // The paragraph starts, ascending, the first 0. Those from ShiftFrom on
  // are kept without Shift, which an edit before them adds to them all: so
  // typing in one place moves no start (as the gap moves no character).
  std::vector<std::ptrdiff_t> starts_;
  std::ptrdiff_t shiftFrom_ = 1;
  std::ptrdiff_t shift_ = 0;
};

}  // namespace textedit
