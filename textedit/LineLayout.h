#pragma once

// The lines of the editor, laid out only as far as they are shown. A
// paragraph of many megabytes (one line of Kelto-Text) shows, scrolls and
// takes typing as fast as a short note: the toolkit's layout (Layout.h) lays
// out the lines that are drawn, in pieces of a few screens, and the scroll
// bar's range is an estimate from the text's length.
//
// Laid out from a paragraph's start, the lines are those of the layout of
// the whole paragraph. Far from a paragraph's start (a jump into the middle
// of a long line) the layout starts at a word near the target instead, so
// that the paragraph before it need not be laid out.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "Document.h"
#include "Layout.h"

namespace textedit {

// One visual line: [Start, End) of the text, drawn by line Index of Piece,
// whose text starts at PieceStart; Behind is the item state at End.
struct Line {
  std::ptrdiff_t Start = 0;
  std::ptrdiff_t End = 0;
  bool EndsParagraph = false;
  std::shared_ptr<const LaidOutPiece> Piece;
  std::ptrdiff_t PieceStart = 0;
  int Index = 0;
  double Height = 0;
  ItemState Behind;
};
using Lines = std::vector<Line>;

// How a laid-out piece ends. Cut: its end may cut its last line short,
// which is left out. Whole: its last line ends at the piece's end, which
// ends no paragraph. Paragraph: its end is the paragraph's end.
enum class PieceEnd : std::uint8_t { Cut, Whole, Paragraph };

// Which of two lines a caret at a soft line break belongs to: the start of
// the next line, or the end of the line it ends.
enum class Affinity : std::uint8_t { Next, Previous };

// Which way a page goes.
enum class Direction : std::uint8_t { Up, Down };

// Where the caret is drawn: the line in the kept lines and its index in
// that line's piece.
struct CaretPlace {
  std::ptrdiff_t Line = -1;  // -1: not laid out
  std::ptrdiff_t Index = 0;
};

// The vertical scroll bar in estimated lines.
struct ScrollRange {
  int Maximum = 0;
  int Value = 0;
  int Page = 1;
};

// A piece's index of the text position Pos (the piece's text starts at
// Start): behind the pre-edit text, its indexes count that too.
std::ptrdiff_t IndexOf(const LaidOutPiece& Piece, std::ptrdiff_t Start, std::ptrdiff_t Pos);
// The text position of a piece's index; inside the pre-edit text, its place.
std::ptrdiff_t PositionOf(const LaidOutPiece& Piece, std::ptrdiff_t Start, std::ptrdiff_t Index);
// Whether the piece's index lies inside the pre-edit text or just behind it.
bool InPreedit(const LaidOutPiece& Piece, std::ptrdiff_t Index);
// The piece's indexes [From, To) of the selected text positions
// [Selection_start, Selection_end); From equals To where none lies in it.
struct IndexRange {
  std::ptrdiff_t From = 0;
  std::ptrdiff_t To = 0;
};
IndexRange SelectionInPiece(const LaidOutPiece& Piece, std::ptrdiff_t Start,
                            std::ptrdiff_t Selection_start, std::ptrdiff_t Selection_end);

class LineLayout final : private BufferFollower {
 public:
  LineLayout(Document& Text, const CharacterRules& Rules, const Layouter& Layout);
  ~LineLayout();
  LineLayout(const LineLayout&) = delete;
  LineLayout& operator=(const LineLayout&) = delete;

  // ---- the input method's pre-edit text, laid out at Pos as if typed there
  void SetPreedit(bool Shown, std::ptrdiff_t Pos, std::ptrdiff_t Cursor);
  bool PreeditShown() const { return preeditShown_; }
  std::ptrdiff_t PreeditPos() const { return preeditPos_; }

  // ---- the kept lines: a few screens around the top one
  const std::deque<Line>& Kept() const { return lines_; }
  std::size_t Top() const { return top_; }
  void SetTop(std::size_t Index) { top_ = Index; }
  bool Empty() const { return lines_.empty(); }
  // The text position of the top line's start (0 when none is laid out).
  std::ptrdiff_t TopStart() const { return lines_.empty() ? 0 : lines_[top_].Start; }
  // Forgets every line (laid out again when next needed).
  void Clear() noexcept;

  // Lays out anew from the line start Line_start, which becomes the top line.
  void ResetLines(std::ptrdiff_t Line_start);
  // At least Count lines from the top line on (fewer at the text's end), and
  // Count before it (fewer at its start).
  void EnsureBelow(std::ptrdiff_t Count);
  void EnsureAbove(std::ptrdiff_t Count);
  // Drops the lines more than a few screens away from the top line.
  void TrimLines();
  bool AtTextEnd() const;
  // The start of a line that holds Pos, laid out from a place before it.
  std::ptrdiff_t LineStartFor(std::ptrdiff_t Pos) const;
  // Lays out anew from the line that holds Pos, which becomes the top line.
  void ResetLinesAround(std::ptrdiff_t Pos);
  // Forgets the line starts laid out so far (the font changed).
  void ForgetKnownLines() noexcept;
  // Index in the kept lines of the line that shows Pos, or -1.
  std::ptrdiff_t LineIndexOf(std::ptrdiff_t Pos, Affinity Side = Affinity::Next) const;
  // The top of kept line Index in the viewport.
  double LineTop(std::ptrdiff_t Index) const;
  // The highest top line with which line Index still ends inside the viewport.
  std::size_t TopShowingAtBottom(std::size_t Index) const;
  // Where the caret at Caret is drawn (inside the pre-edit text at its cursor).
  CaretPlace PlaceOf(std::ptrdiff_t Caret, Affinity Side) const;
  // Lays out what is needed to show the caret, scrolling as little as can be.
  void ShowCaret(std::ptrdiff_t Caret, Affinity Side);
  // Scrolls by Count lines, down when positive.
  void ScrollLines(std::ptrdiff_t Count);
  // How many lines a page moves: those wholly shown from the top line down,
  // or those that fit above it, less Overlap (kept on the screen), at least
  // one. Lines are as tall as their tallest font, so a page of taller lines
  // holds fewer of them, and a page never passes over a line not shown.
  std::ptrdiff_t PageLines(Direction Way, std::ptrdiff_t Overlap);
  // The start of every line in the viewport, top to bottom.
  std::vector<std::ptrdiff_t> VisibleLineStarts();

  // ---- changes: the lines up to just before the change stay, the rest is
  // laid out again from there.
  void TextChanged(std::ptrdiff_t Pos, std::ptrdiff_t Old_length, std::ptrdiff_t New_length);
  // The whole text was written anew: laid out again from its start. When
  // that fails, nothing stays laid out, as no old line belongs to the new
  // text.
  void TextWritten();
  void PreeditChanged();

  // ---- the scroll estimate: each paragraph counts as many lines as its
  // length needs at the average character width.
  ScrollRange ScrollBar();
  // Lays out from the estimated line Value of a range up to Maximum.
  void JumpTo(int Value, int Maximum);
  // Forgets the estimate (the characters per line changed).
  void ResetEstimate() { estimate_ = {}; }

  // For tests: Count lines from the line start From, laid out piece by piece.
  Lines LinesDown(std::ptrdiff_t From, std::ptrdiff_t Count) const;
  // Up to Count lines before the line start To.
  Lines LinesUp(std::ptrdiff_t To, std::ptrdiff_t Count) const;
  // The estimate of the paragraphs [From, To) at Per_line characters a line.
  std::ptrdiff_t EstimatedLines(std::ptrdiff_t From, std::ptrdiff_t To,
                                std::ptrdiff_t Per_line) const;
  std::ptrdiff_t EstimatedTotal() const { return estimate_.Total; }
  // The paragraph up to which the estimate has summed, and its sum.
  std::ptrdiff_t EstimatedAt() const { return estimate_.At; }
  std::ptrdiff_t EstimatedBefore() const { return estimate_.Before; }

 private:
  void LayOut(std::ptrdiff_t From, std::ptrdiff_t To, PieceEnd End, const ItemState& At,
              Lines& Out) const;
  Lines LinesOfPiece(std::ptrdiff_t From, std::ptrdiff_t To, PieceEnd End, ItemState At) const;
  std::ptrdiff_t PieceLength(std::ptrdiff_t Lines) const;
  bool ShapedAcross(std::ptrdiff_t Pos) const;
  std::size_t SafeLine(std::size_t Index) const;
  std::ptrdiff_t StartBefore(std::ptrdiff_t Pos) const;
  Lines LinesAround(std::ptrdiff_t Pos) const;

  // The line starts laid out, for one width, with the item state at each.
  struct KnownStarts {
    double Width = -1;
    std::ptrdiff_t PerLine = -1;
    std::map<std::ptrdiff_t, ItemState> Starts;
  };
  KnownStarts& Known() const;
  void Remember(std::ptrdiff_t Start, const ItemState& At) const;
  void ForgetStarts(std::ptrdiff_t Pos) noexcept;
  std::ptrdiff_t KnownStartBefore(std::ptrdiff_t Pos, bool Or_at) const;
  std::ptrdiff_t KnownStartAfter(std::ptrdiff_t Pos, std::ptrdiff_t End) const;
  ItemState StateAt(std::ptrdiff_t Pos) const;
  std::ptrdiff_t SyncStart(std::ptrdiff_t Pos, std::ptrdiff_t Floor) const;
  std::size_t FirstChangedLine(std::ptrdiff_t Pos) const;
  void LayOutAgainFrom(std::size_t Keep);
  std::ptrdiff_t EstimatedLines(std::ptrdiff_t Paragraph, std::ptrdiff_t Per_line) const;
  bool PartsPair(std::ptrdiff_t Pos) const;

  void Replacing(const TextBuffer& Buffer, std::ptrdiff_t Pos,
                 std::ptrdiff_t Length) noexcept override;
  void Replaced(const TextBuffer& Buffer, std::ptrdiff_t Pos, std::ptrdiff_t Length,
                std::ptrdiff_t New_length) noexcept override;
  void Exchanged() noexcept override {
    estimate_ = {};
    ForgetKnownLines();
  }

  Document& document_;
  const TextBuffer& buffer_;
  const CharacterRules& rules_;
  const Layouter& layouter_;

  bool preeditShown_ = false;
  std::ptrdiff_t preeditPos_ = 0;  // where it is shown: the caret when it came
  std::ptrdiff_t preeditCursor_ = 0;

  std::deque<Line> lines_;
  std::size_t top_ = 0;
  // The line starts known at the current width and at the one before.
  mutable KnownStarts known_[2];

  // The estimate, kept as the text changes: the total, and the sum over the
  // paragraphs before At (walked on from there when asked).
  struct Estimate {
    std::ptrdiff_t PerLine = -1;  // what it was made for; -1: none yet
    std::ptrdiff_t Total = 0;
    std::ptrdiff_t At = 0;
    std::ptrdiff_t Before = 0;
  };
  Estimate estimate_;
  // An edit in progress: what the paragraphs it touches counted before it.
  struct Pending {
    std::ptrdiff_t First = 0;
    std::ptrdiff_t Last = 0;
    std::ptrdiff_t OldLines = 0;
    bool WalkBack = false;
    std::ptrdiff_t Walked = 0;
  };
  Pending pending_;
};

}  // namespace textedit
