#pragma once

// What the editor asks of a toolkit's text layout. The core decides which
// piece of a paragraph is laid out, from which line start, and keeps the
// lines; the toolkit lays out one piece at a time (QTextLayout, Uniscribe)
// and draws it.
//
// A piece is laid out from its start, which is a line start; its indexes
// count its own characters and, where an input method's pre-edit text is
// shown inside it, the pre-edit text too (which is not part of the text).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace textedit {

// Where a drawing goes; each toolkit's layout knows its own kind (a
// painter, a device context).
class Surface {
 public:
  Surface() = default;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

 protected:
  ~Surface() = default;
};

struct PointF {
  double X = 0;
  double Y = 0;
};

struct RectF {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
};

// What a toolkit's layout carries from one line to the next within a
// paragraph, opaque to the core: for Qt, the run of text that it shapes as
// one item, in effect at a line's end (how many characters back it began,
// its script). The core keeps it with each line and hands it back for a
// piece laid out from there, so that the piece is shaped as in the layout
// of the whole paragraph. A paragraph's start has the default.
struct ItemState {
  std::ptrdiff_t Since = 0;
  int Script = 0;
  char16_t Previous = 0;
  bool Single = false;
  bool operator==(const ItemState&) const = default;
};

class LaidOutPiece {
 public:
  LaidOutPiece() = default;
  LaidOutPiece(const LaidOutPiece&) = delete;
  LaidOutPiece& operator=(const LaidOutPiece&) = delete;
  virtual ~LaidOutPiece() = default;

  // How many characters of the text the piece holds (without the pre-edit text).
  virtual std::ptrdiff_t Length() const = 0;
  // Where the pre-edit text is shown, or -1, and how long it is.
  virtual std::ptrdiff_t PreeditIndex() const = 0;
  virtual std::ptrdiff_t PreeditLength() const = 0;

  virtual int LineCount() const = 0;
  // Line Line's first index and its length; its height; its width without
  // trailing spaces.
  virtual std::ptrdiff_t LineStart(int Line) const = 0;
  virtual std::ptrdiff_t LineLength(int Line) const = 0;
  virtual double LineHeight(int Line) const = 0;
  // The line's top within the piece.
  virtual double LineTop(int Line) const = 0;
  virtual double NaturalWidth(int Line) const = 0;
  // The line that holds Index.
  virtual int LineOf(std::ptrdiff_t Index) const = 0;
  // The caret's x at Index in Line, and the index nearest to X.
  virtual double XOf(int Line, std::ptrdiff_t Index) const = 0;
  virtual std::ptrdiff_t IndexAt(int Line, double X) const = 0;
  // The item state behind line Line's end (for the last line: behind the
  // piece's text).
  virtual ItemState Behind(int Line) const = 0;

  // Draws the lines that meet Clip, the piece's top at Origin, with the
  // indexes [SelectionStart, SelectionEnd) selected (none when equal).
  virtual void Draw(Surface& Target, PointF Origin, std::ptrdiff_t Selection_start,
                    std::ptrdiff_t Selection_end, RectF Clip) const = 0;
};

// Whether the pre-edit text belongs to a piece that ends at its place: only
// to one that ends its paragraph there.
enum class PreeditAtEnd : std::uint8_t { Excluded, Included };

class Layouter {
 public:
  Layouter() = default;
  Layouter(const Layouter&) = delete;
  Layouter& operator=(const Layouter&) = delete;

  // Lays out Text, which starts a line, at the layout's width. Head: the
  // paragraph's first characters (up to 256), from which the paragraph's
  // direction is found, as for the whole paragraph. Preedit: where the
  // pre-edit text goes inside Text, or -1.
  // At: the item state at Text's start.
  virtual std::shared_ptr<const LaidOutPiece> LayOut(std::u16string_view Text,
                                                     std::u16string_view Head,
                                                     std::ptrdiff_t Preedit,
                                                     const ItemState& At) const = 0;
  // The longest piece that is laid out as the whole paragraph would be
  // (the toolkit shapes longer runs in parts of its own).
  virtual std::ptrdiff_t LongestPiece() const = 0;
  // How much text a piece takes for the lines asked of it, in quarters of
  // those lines at CharsPerLine (and how far before a line the layout of
  // the lines above it starts, far into a paragraph): twice as much by
  // default, where the toolkit's shaping near a cut needs the room (Qt's
  // does).
  virtual std::ptrdiff_t PieceQuarters() const { return 8; }
  // The width the lines wrap at; 0 when they do not wrap. The line starts
  // that the core remembers are those of one width.
  virtual double Width() const = 0;

  // What the view shows: about how many characters fit on one line, how many
  // lines fit on one screen, the viewport's height and the margin above the
  // first line.
  virtual std::ptrdiff_t CharsPerLine() const = 0;
  virtual int ViewLines() const = 0;
  virtual double ViewHeight() const = 0;
  virtual double TopMargin() const = 0;

 protected:
  ~Layouter() = default;
};

}  // namespace textedit
