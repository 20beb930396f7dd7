#include "LineLayout.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace textedit {
namespace {

// Up to this far into a paragraph the layout starts at the paragraph's start,
// so that its lines are exactly those of the whole paragraph's layout.
constexpr std::ptrdiff_t kExactSpan = std::ptrdiff_t{16} * 1024;
// The most text that one laid-out piece holds, however narrow its characters.
constexpr std::ptrdiff_t kLargestPiece = std::ptrdiff_t{1} << 20;
// How far the search for a word start looks back, and how much of a
// paragraph decides its direction.
constexpr std::ptrdiff_t kSearchWindow = 256;
// The most line starts remembered for one width.
constexpr std::size_t kKnownStarts = std::size_t{1} << 16;

bool StartsInPreedit(const Line& l) { return InPreedit(*l.Piece, l.Piece->LineStart(l.Index)); }

bool EndsInPreedit(const Line& l) {
  return InPreedit(*l.Piece, l.Piece->LineStart(l.Index) + l.Piece->LineLength(l.Index));
}

}  // namespace

std::ptrdiff_t IndexOf(const LaidOutPiece& piece, std::ptrdiff_t start, std::ptrdiff_t pos) {
  std::ptrdiff_t index = pos - start;
  const std::ptrdiff_t preedit = piece.PreeditIndex();
  if (preedit >= 0 && index > preedit) index += piece.PreeditLength();
  return index;
}

IndexRange SelectionInPiece(const LaidOutPiece& piece, std::ptrdiff_t start,
                            std::ptrdiff_t selection_start, std::ptrdiff_t selection_end) {
  const std::ptrdiff_t end = start + piece.Length();
  if (selection_start >= selection_end || selection_start >= end || selection_end <= start) {
    return {};
  }
  return {IndexOf(piece, start, std::max(selection_start, start)),
          IndexOf(piece, start, std::min(selection_end, end))};
}

std::ptrdiff_t PositionOf(const LaidOutPiece& piece, std::ptrdiff_t start, std::ptrdiff_t index) {
  const std::ptrdiff_t preedit = piece.PreeditIndex();
  if (preedit >= 0 && index > preedit) index = std::max(preedit, index - piece.PreeditLength());
  return start + index;
}

bool InPreedit(const LaidOutPiece& piece, std::ptrdiff_t index) {
  const std::ptrdiff_t preedit = piece.PreeditIndex();
  return preedit >= 0 && index > preedit && index <= preedit + piece.PreeditLength();
}

LineLayout::LineLayout(Document& text, const CharacterRules& rules, const Layouter& layout)
    : document_(text), buffer_(text.Buffer()), rules_(rules), layouter_(layout) {
  document_.SetFollower(this);
}

LineLayout::~LineLayout() { document_.SetFollower(nullptr); }

void LineLayout::SetPreedit(bool shown, std::ptrdiff_t pos, std::ptrdiff_t cursor) {
  preeditShown_ = shown;
  preeditPos_ = pos;
  preeditCursor_ = cursor;
}

void LineLayout::Clear() noexcept {
  lines_.clear();
  top_ = 0;
}

bool LineLayout::PartsPair(std::ptrdiff_t pos) const {
  return IsLowSurrogate(buffer_.At(pos)) && IsHighSurrogate(buffer_.At(pos - 1));
}

// Whether the glyphs at Pos may depend on the text before it: inside a word
// of a script whose letters join (Arabic), a layout that starts there
// shapes its first letter alone and may break the lines differently.
bool LineLayout::ShapedAcross(std::ptrdiff_t pos) const {
  if (pos <= 0 || pos >= buffer_.Size()) return false;
  const char16_t before = buffer_.At(pos - 1);
  const char16_t after = buffer_.At(pos);
  if (rules_.IsSpace(before) || rules_.IsSpace(after)) return false;
  return rules_.JoinsAcross(before, after);
}

// How much one piece holds: a few screens, no more than the layout takes
// as the whole paragraph would have it.
std::ptrdiff_t LineLayout::PieceLength(std::ptrdiff_t lines) const {
  return std::min(layouter_.CharsPerLine() * lines * layouter_.PieceQuarters() / 4,
                  layouter_.LongestPiece());
}

// Lays out [From, To) of one paragraph, From a line start with the item
// state At. Unless the piece ends Whole or at the paragraph's end, the
// lines that To may have cut short are left out: the last, the one before
// (whose end may move with the text behind it: its trailing spaces, the
// word that did not fit), and any that ends inside a word whose letters
// join across its end, where the next piece would start. The pre-edit text
// is laid out in the piece that holds its place, or that ends the paragraph
// there.
void LineLayout::LayOut(std::ptrdiff_t from, std::ptrdiff_t to, PieceEnd end, const ItemState& at,
                        Lines& out) const {
  const std::ptrdiff_t paragraph = buffer_.ParagraphOf(from);
  const std::ptrdiff_t start = buffer_.ParagraphStart(paragraph);
  const std::u16string head =
      buffer_.Mid(start, std::min(buffer_.ParagraphEnd(paragraph), start + kSearchWindow) - start);
  // Without a copy unless the piece lies across the buffer's gap.
  const TextBuffer::Pieces span = buffer_.Span(from, to - from);
  std::u16string joined;
  if (!span.Second.empty()) joined = buffer_.Mid(from, to - from);
  const std::u16string_view text = span.Second.empty() ? span.First : joined;
  const bool whole = end != PieceEnd::Cut;
  const bool preedit = preeditShown_ && preeditPos_ >= from &&
                       (preeditPos_ < to || (preeditPos_ == to && end == PieceEnd::Paragraph));
  const std::shared_ptr<const LaidOutPiece> piece =
      layouter_.LayOut(text, head, preedit ? preeditPos_ - from : -1, at);
  Remember(from, at);
  const auto first = static_cast<std::ptrdiff_t>(out.size());
  for (int i = 0; i < piece->LineCount(); ++i) {
    const std::ptrdiff_t line_start = piece->LineStart(i);
    out.push_back({PositionOf(*piece, from, line_start),
                   PositionOf(*piece, from, line_start + piece->LineLength(i)), false, piece, from,
                   i, piece->LineHeight(i), piece->Behind(i)});
  }
  const auto more = [&out, first] { return static_cast<std::ptrdiff_t>(out.size()) > first; };
  if (!whole) {
    // A pre-edit text cut by the end of the piece goes whole into the next.
    const auto cut_preedit = [&out, &more, preedit] {
      return preedit && more() && (StartsInPreedit(out.back()) || EndsInPreedit(out.back()));
    };
    for (int dropped = 0; dropped < 2 && more(); ++dropped) {
      const bool in_preedit = cut_preedit();
      out.pop_back();
      while (in_preedit && cut_preedit()) out.pop_back();
    }
    while (more() && ShapedAcross(out.back().End)) out.pop_back();
  }
  if (whole && more()) {
    out.back().End = to;
    out.back().EndsParagraph = true;
  }
}

// The lines of [From, To) of one paragraph, From a line start with the item
// state At; the last one ends at To.
Lines LineLayout::LinesOfPiece(std::ptrdiff_t from, std::ptrdiff_t to, PieceEnd end,
                               ItemState at) const {
  Lines out;
  std::ptrdiff_t piece = PieceLength(layouter_.ViewLines() + 2);
  while (from < to || out.empty()) {
    std::ptrdiff_t stop = std::min(to, from + piece);
    // Never between the halves of a surrogate pair.
    if (stop < to && PartsPair(stop)) ++stop;
    const bool last = stop == to;
    const std::size_t before = out.size();
    LayOut(
        from, stop,
        last ? (end == PieceEnd::Paragraph ? PieceEnd::Paragraph : PieceEnd::Whole) : PieceEnd::Cut,
        at, out);
    if (last) {
      if (end != PieceEnd::Paragraph) out.back().EndsParagraph = false;
      break;
    }
    if (out.size() == before) {
      // Not one whole line in the piece: a larger one, up to a limit beyond
      // which the line is simply cut.
      if (stop - from >= kLargestPiece) {
        LayOut(from, stop, PieceEnd::Whole, at, out);
        out.back().EndsParagraph = false;
      } else {
        piece *= 2;
        continue;
      }
    }
    from = out.back().End;
    at = out.back().Behind;
  }
  return out;
}

// Count lines (or up to the text's end), the first starting at the line start From.
Lines LineLayout::LinesDown(std::ptrdiff_t from, std::ptrdiff_t count) const {
  Lines out;
  std::ptrdiff_t paragraph = buffer_.ParagraphOf(from);
  ItemState at = StateAt(from);
  while (static_cast<std::ptrdiff_t>(out.size()) < count) {
    const std::ptrdiff_t end = buffer_.ParagraphEnd(paragraph);
    const std::ptrdiff_t wanted = count - static_cast<std::ptrdiff_t>(out.size());
    // A known line start ahead is one again: the lines up to it are those
    // laid out up to it before.
    const std::ptrdiff_t known = KnownStartAfter(from, end);
    const std::ptrdiff_t limit = known >= 0 ? known : end;
    const std::ptrdiff_t to = std::min(limit, from + PieceLength(wanted + 2));
    Lines piece;
    if (to == limit) {
      piece = LinesOfPiece(from, limit, limit == end ? PieceEnd::Paragraph : PieceEnd::Whole, at);
    } else {
      // A cut piece: its last lines may be cut short; LinesOfPiece grows the
      // piece until it holds whole lines.
      std::ptrdiff_t cut = to;
      if (PartsPair(cut)) ++cut;
      LayOut(from, cut, PieceEnd::Cut, at, piece);
      if (piece.empty()) {
        const std::ptrdiff_t stop = std::min(end, from + kLargestPiece);
        piece = LinesOfPiece(from, stop, stop == end ? PieceEnd::Paragraph : PieceEnd::Whole, at);
      }
      if (piece.back().End == end) piece.back().EndsParagraph = true;
    }
    out.insert(out.end(), std::make_move_iterator(piece.begin()),
               std::make_move_iterator(piece.end()));
    if (!out.back().EndsParagraph) {
      from = out.back().End;
      at = from == known ? StateAt(from) : out.back().Behind;
      continue;
    }
    if (++paragraph >= buffer_.ParagraphCount()) break;
    from = buffer_.ParagraphStart(paragraph);
    at = {};
  }
  return out;
}

// ---------------------------------------------------------------- known line starts

// The line starts laid out so far at the current width, with the item state
// at each: a layout that starts at one of them again gives the same lines,
// so the lines of a long paragraph stay as they were when it is paged back
// up, reached again or shown at its old width again.
LineLayout::KnownStarts& LineLayout::Known() const {
  const double width = layouter_.Width();
  const std::ptrdiff_t per_line = layouter_.CharsPerLine();
  const auto same = [width, per_line](const KnownStarts& k) {
    return k.Width == width && k.PerLine == per_line;
  };
  if (!same(known_[0])) {
    std::swap(known_[0], known_[1]);
    if (!same(known_[0])) known_[0] = {width, per_line, {}};
  }
  return known_[0];
}

void LineLayout::Remember(std::ptrdiff_t start, const ItemState& at) const {
  KnownStarts& known = Known();
  // Bounded, however long the text: past the limit what was known is forgotten.
  if (known.Starts.size() >= kKnownStarts) known.Starts.clear();
  known.Starts.emplace(start, at);
}

void LineLayout::ForgetStarts(std::ptrdiff_t pos) noexcept {
  for (KnownStarts& known : known_)
    known.Starts.erase(known.Starts.lower_bound(pos), known.Starts.end());
}

void LineLayout::ForgetKnownLines() noexcept {
  for (KnownStarts& known : known_) known.Starts.clear();
}

// The known line start nearest before Pos (or at it) in Pos's paragraph, or -1.
std::ptrdiff_t LineLayout::KnownStartBefore(std::ptrdiff_t pos, bool or_at) const {
  const KnownStarts& known = Known();
  const auto after = or_at ? known.Starts.upper_bound(pos) : known.Starts.lower_bound(pos);
  if (after == known.Starts.begin()) return -1;
  const std::ptrdiff_t start = std::prev(after)->first;
  return start >= buffer_.ParagraphStart(buffer_.ParagraphOf(pos)) ? start : -1;
}

// The known line start nearest after Pos and before End, or -1.
std::ptrdiff_t LineLayout::KnownStartAfter(std::ptrdiff_t pos, std::ptrdiff_t end) const {
  const KnownStarts& known = Known();
  const auto after = known.Starts.upper_bound(pos);
  return after != known.Starts.end() && after->first < end ? after->first : -1;
}

// The item state at the line start Pos: a paragraph's start, a known line
// start and the end of a kept line know it; elsewhere (a jump into a long
// paragraph) the layout starts anew there, as at a paragraph's start.
ItemState LineLayout::StateAt(std::ptrdiff_t pos) const {
  if (pos == buffer_.ParagraphStart(buffer_.ParagraphOf(pos))) return {};
  const KnownStarts& known = Known();
  if (const auto at = known.Starts.find(pos); at != known.Starts.end()) return at->second;
  const auto ending =
      std::lower_bound(lines_.cbegin(), lines_.cend(), pos,
                       [](const Line& line, std::ptrdiff_t p) { return line.End < p; });
  if (ending != lines_.cend() && ending->End == pos && !ending->EndsParagraph) {
    return ending->Behind;
  }
  return {};
}

// A place to start laying out near Pos (>= Floor): the start of a word.
std::ptrdiff_t LineLayout::SyncStart(std::ptrdiff_t pos, std::ptrdiff_t floor) const {
  pos = std::max(pos, floor);
  for (std::ptrdiff_t r = pos; r > floor && r > pos - kSearchWindow; --r) {
    if (rules_.IsSpace(buffer_.At(r - 1)) && !rules_.IsSpace(buffer_.At(r))) return r;
  }
  if (pos > floor && PartsPair(pos)) --pos;
  return pos;
}

// Up to Count lines before the line start To (fewer at the text's start),
// the last of them ending where To's line begins: laid out from a known line
// start before To, else from the paragraph's start, else from a word near.
Lines LineLayout::LinesUp(std::ptrdiff_t to, std::ptrdiff_t count) const {
  std::deque<Line> found;
  const std::ptrdiff_t per_line = layouter_.CharsPerLine();
  while (static_cast<std::ptrdiff_t>(found.size()) < count && to > 0) {
    std::ptrdiff_t paragraph = buffer_.ParagraphOf(to);
    std::ptrdiff_t end = to;
    PieceEnd ends = PieceEnd::Whole;
    if (to == buffer_.ParagraphStart(paragraph)) {
      --paragraph;
      end = buffer_.ParagraphEnd(paragraph);
      ends = PieceEnd::Paragraph;
    }
    const std::ptrdiff_t start = buffer_.ParagraphStart(paragraph);
    const std::ptrdiff_t wanted = count - static_cast<std::ptrdiff_t>(found.size()) + 2;
    const std::ptrdiff_t reach = std::max(kExactSpan, per_line * wanted * 4);
    const std::ptrdiff_t known = KnownStartBefore(end, false);
    std::ptrdiff_t from = start;
    if (known >= 0 && end - known <= reach) {
      from = known;
    } else if (end - start > kExactSpan) {
      from = SyncStart(end - per_line * wanted * layouter_.PieceQuarters() / 4, start);
    }
    Lines piece = LinesOfPiece(from, end, ends, StateAt(from));
    found.insert(found.begin(), std::make_move_iterator(piece.begin()),
                 std::make_move_iterator(piece.end()));
    to = from;
  }
  return {std::make_move_iterator(found.begin()), std::make_move_iterator(found.end())};
}

// Where to lay out from for the line that holds Pos: a known line start near
// it, else the paragraph's start, else a word near it (where the lines below
// are laid out anew, and those known below it forgotten).
std::ptrdiff_t LineLayout::StartBefore(std::ptrdiff_t pos) const {
  const std::ptrdiff_t start = buffer_.ParagraphStart(buffer_.ParagraphOf(pos));
  const std::ptrdiff_t known = KnownStartBefore(pos, true);
  if (known >= 0 && pos - known <= kExactSpan) return known;
  if (pos - start <= kExactSpan) return start;
  const std::ptrdiff_t from = SyncStart(pos - layouter_.CharsPerLine() * 4, start);
  KnownStarts& starts = Known();
  starts.Starts.erase(starts.Starts.upper_bound(from), starts.Starts.end());
  return from;
}

// The line that holds Pos and those below it, laid out from a place before
// it (see StartBefore).
Lines LineLayout::LinesAround(std::ptrdiff_t pos) const {
  std::ptrdiff_t from = StartBefore(pos);
  for (;;) {
    Lines lines = LinesDown(from, layouter_.ViewLines() + 2);
    auto holder = std::find_if(lines.begin(), lines.end(), [pos](const Line& line) {
      return line.Start <= pos && (pos < line.End || line.EndsParagraph);
    });
    if (holder == lines.end() && lines.back().EndsParagraph) holder = std::prev(lines.end());
    if (holder != lines.end()) {
      lines.erase(lines.begin(), holder);
      return lines;
    }
    from = lines.back().End;
  }
}

std::ptrdiff_t LineLayout::LineStartFor(std::ptrdiff_t pos) const {
  return LinesAround(pos).front().Start;
}

void LineLayout::ResetLinesAround(std::ptrdiff_t pos) {
  Lines lines = LinesAround(pos);
  lines_.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  top_ = 0;
}

void LineLayout::ResetLines(std::ptrdiff_t line_start) {
  Lines lines = LinesDown(line_start, layouter_.ViewLines() + 2);
  std::deque<Line> fresh(std::make_move_iterator(lines.begin()),
                         std::make_move_iterator(lines.end()));
  lines_.swap(fresh);
  top_ = 0;
}

void LineLayout::TextWritten() {
  try {
    ResetLines(0);
  } catch (...) {
    Clear();
    throw;
  }
}

bool LineLayout::AtTextEnd() const {
  return !lines_.empty() && lines_.back().EndsParagraph &&
         buffer_.ParagraphOf(lines_.back().End) == buffer_.ParagraphCount() - 1;
}

void LineLayout::EnsureBelow(std::ptrdiff_t count) {
  if (lines_.empty()) ResetLines(0);
  while (static_cast<std::ptrdiff_t>(lines_.size() - top_) < count && !AtTextEnd()) {
    const Line& last = lines_.back();
    const std::ptrdiff_t next =
        last.EndsParagraph ? buffer_.ParagraphStart(buffer_.ParagraphOf(last.End) + 1) : last.End;
    Lines more = LinesDown(next, count - static_cast<std::ptrdiff_t>(lines_.size() - top_) + 2);
    lines_.insert(lines_.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
  }
}

void LineLayout::EnsureAbove(std::ptrdiff_t count) {
  while (!lines_.empty() && static_cast<std::ptrdiff_t>(top_) < count && lines_.front().Start > 0) {
    Lines more = LinesUp(lines_.front().Start, count - static_cast<std::ptrdiff_t>(top_) + 2);
    lines_.insert(lines_.begin(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
    top_ += more.size();
  }
}

// The lines kept beside the viewport: a few screens, however long the text.
void LineLayout::TrimLines() {
  const auto screen = static_cast<std::size_t>(layouter_.ViewLines());
  if (top_ > 3 * screen) {
    std::size_t drop = top_ - 2 * screen;
    while (drop > 0 && StartsInPreedit(lines_[drop])) --drop;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
    top_ -= drop;
  }
  if (lines_.size() > top_ + 4 * screen) {
    std::size_t keep = top_ + 3 * screen;
    // The lines below are laid out again from the last one's end: not
    // inside a word whose letters join across it.
    while (keep < lines_.size() &&
           (EndsInPreedit(lines_[keep - 1]) || ShapedAcross(lines_[keep - 1].End))) {
      ++keep;
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(keep), lines_.end());
  }
}

std::ptrdiff_t LineLayout::LineIndexOf(std::ptrdiff_t pos, Affinity side) const {
  if (lines_.empty() || pos < lines_.front().Start) return -1;
  const bool previous = side == Affinity::Previous;
  const auto after =
      std::upper_bound(lines_.cbegin(), lines_.cend(), pos,
                       [](std::ptrdiff_t p, const Line& line) { return p < line.Start; });
  auto i = static_cast<std::ptrdiff_t>(after - lines_.cbegin()) - 1;
  const Line* line = &lines_[static_cast<std::size_t>(i)];
  if (previous && i > 0 && line->Start == pos) {
    const Line& before = lines_[static_cast<std::size_t>(i - 1)];
    if (!before.EndsParagraph && before.End == pos) return i - 1;
  }
  if (pos < line->End || (pos == line->End && line->EndsParagraph)) return i;
  if (pos == line->End && previous) return i;
  return -1;
}

double LineLayout::LineTop(std::ptrdiff_t index) const {
  double y = layouter_.TopMargin();
  for (auto i = static_cast<std::ptrdiff_t>(top_); i < index; ++i) {
    y += lines_[static_cast<std::size_t>(i)].Height;
  }
  for (auto i = static_cast<std::ptrdiff_t>(top_); i > index; --i) {
    y -= lines_[static_cast<std::size_t>(i - 1)].Height;
  }
  return y;
}

std::size_t LineLayout::TopShowingAtBottom(std::size_t index) const {
  double bottom = layouter_.TopMargin() + lines_[index].Height;
  std::size_t top = index;
  while (top > 0 && bottom + lines_[top - 1].Height <= layouter_.ViewHeight()) {
    bottom += lines_[top - 1].Height;
    --top;
  }
  return top;
}

CaretPlace LineLayout::PlaceOf(std::ptrdiff_t caret, Affinity side) const {
  const bool in_preedit = preeditShown_ && caret == preeditPos_;
  std::ptrdiff_t index = LineIndexOf(caret, in_preedit ? Affinity::Next : side);
  if (index < 0) return {};
  const std::shared_ptr<const LaidOutPiece> piece = lines_[static_cast<std::size_t>(index)].Piece;
  std::ptrdiff_t at = IndexOf(*piece, lines_[static_cast<std::size_t>(index)].PieceStart, caret);
  if (!in_preedit || piece->PreeditIndex() != at) return {index, at};
  at += preeditCursor_;
  const int number = piece->LineOf(at);
  // The lines of one piece are neighbours in the kept lines.
  const auto line = [this](std::ptrdiff_t i) -> const Line& {
    return lines_[static_cast<std::size_t>(i)];
  };
  while (index > 0 && line(index - 1).Piece == piece && line(index).Index > number) --index;
  while (index + 1 < static_cast<std::ptrdiff_t>(lines_.size()) && line(index + 1).Piece == piece &&
         line(index).Index < number) {
    ++index;
  }
  return {line(index).Index == number ? index : -1, at};
}

void LineLayout::ShowCaret(std::ptrdiff_t caret, Affinity side) {
  const std::ptrdiff_t screen = layouter_.ViewLines();
  CaretPlace place = PlaceOf(caret, side);
  if (place.Line < 0) {
    // Not near what is laid out: lay out around the caret. When moving down,
    // the caret's line comes at the bottom.
    const bool below = lines_.empty() || caret > lines_[top_].Start;
    ResetLinesAround(caret);
    place = PlaceOf(caret, side);
    if (below && place.Line >= 0) {
      EnsureAbove(screen);
      place = PlaceOf(caret, side);
      top_ = TopShowingAtBottom(static_cast<std::size_t>(place.Line));
    }
  } else if (place.Line < static_cast<std::ptrdiff_t>(top_)) {
    top_ = static_cast<std::size_t>(place.Line);
  } else if (LineTop(place.Line) + lines_[static_cast<std::size_t>(place.Line)].Height >
             layouter_.ViewHeight()) {
    top_ = TopShowingAtBottom(static_cast<std::size_t>(place.Line));
  }
  EnsureBelow(screen + 1);
  TrimLines();
}

void LineLayout::ScrollLines(std::ptrdiff_t count) {
  const std::ptrdiff_t screen = layouter_.ViewLines();
  if (count > 0) {
    EnsureBelow(count + screen);
    auto limit = static_cast<std::ptrdiff_t>(lines_.size()) - 1;
    if (AtTextEnd()) limit = static_cast<std::ptrdiff_t>(TopShowingAtBottom(lines_.size() - 1));
    top_ = static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(top_),
                                 std::min(static_cast<std::ptrdiff_t>(top_) + count, limit)));
  } else if (count < 0) {
    EnsureAbove(-count);
    top_ = static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(top_) + count));
  }
  EnsureBelow(screen + 1);
  TrimLines();
}

std::ptrdiff_t LineLayout::PageLines(Direction way, std::ptrdiff_t overlap) {
  if (way == Direction::Up) {
    EnsureAbove(layouter_.ViewLines());
    if (top_ == 0) return layouter_.ViewLines();
    // The new page ends Overlap lines below the top line's upper neighbour.
    const auto last = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(top_) - 1 + overlap);
    return std::max<std::ptrdiff_t>(1,
                                    static_cast<std::ptrdiff_t>(top_ - TopShowingAtBottom(last)));
  }
  EnsureBelow(layouter_.ViewLines() + 1);
  std::ptrdiff_t lines = 0;
  double y = layouter_.TopMargin();
  for (std::size_t i = top_; i < lines_.size() && y + lines_[i].Height <= layouter_.ViewHeight();
       ++i) {
    y += lines_[i].Height;
    ++lines;
  }
  return std::max<std::ptrdiff_t>(1, lines - overlap);
}

std::vector<std::ptrdiff_t> LineLayout::VisibleLineStarts() {
  EnsureBelow(layouter_.ViewLines() + 1);
  std::vector<std::ptrdiff_t> starts;
  double y = layouter_.TopMargin();
  for (std::size_t i = top_; i < lines_.size() && y < layouter_.ViewHeight(); ++i) {
    starts.push_back(lines_[i].Start);
    y += lines_[i].Height;
  }
  return starts;
}

// ---------------------------------------------------------------- changes

// The first line that a change at Pos lays out anew: the one before the
// line that holds Pos, which may take the first word of the changed one.
std::size_t LineLayout::FirstChangedLine(std::ptrdiff_t pos) const {
  const auto changed =
      std::lower_bound(lines_.cbegin(), lines_.cend(), pos,
                       [](const Line& line, std::ptrdiff_t p) { return line.End < p; });
  return SafeLine(
      static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (changed - lines_.cbegin()) - 1)));
}

// The nearest kept line at or before Index that a layout may start with:
// one not inside a word whose letters join across its start.
std::size_t LineLayout::SafeLine(std::size_t index) const {
  while (index > 0 && ShapedAcross(lines_[index].Start)) --index;
  return index;
}

// Lines Keep (below the top line) and on, laid out again: only as many as
// the viewport shows below the lines above them.
void LineLayout::LayOutAgainFrom(std::size_t keep) {
  const auto wanted = static_cast<std::ptrdiff_t>(top_) + layouter_.ViewLines() + 2 -
                      static_cast<std::ptrdiff_t>(keep);
  Lines more = LinesDown(lines_[keep].Start, std::max<std::ptrdiff_t>(2, wanted));
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(keep), lines_.end());
  lines_.insert(lines_.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}

void LineLayout::TextChanged(std::ptrdiff_t pos, std::ptrdiff_t old_length,
                             std::ptrdiff_t new_length) {
  const std::size_t keep = FirstChangedLine(pos);
  const std::ptrdiff_t top = TopStart();
  const auto valid_start = [this](std::ptrdiff_t start) {
    return start <= buffer_.ParagraphEnd(buffer_.ParagraphOf(start));
  };
  try {
    if (keep > top_ || (keep < top_ && top <= pos && SafeLine(top_) < top_)) {
      LayOutAgainFrom(keep);
    } else if (top <= pos && valid_start(top)) {
      Lines more = LinesDown(top, layouter_.ViewLines() + 2);
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(top_), lines_.end());
      lines_.insert(lines_.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
    } else {
      const std::ptrdiff_t moved = top >= pos + old_length ? top + new_length - old_length : pos;
      ResetLinesAround(moved);
    }
  } catch (...) {
    // The text has changed; what was laid out of the old one must not stay.
    Clear();
    throw;
  }
}

// The lines are laid out again with or without the pre-edit text, from the
// line before the one at its place (which may take its first word), as for
// typing there; the lines before show nothing of it.
void LineLayout::PreeditChanged() {
  const std::size_t keep = FirstChangedLine(preeditPos_);
  try {
    if (keep > top_ || (!lines_.empty() && SafeLine(top_) < top_)) {
      LayOutAgainFrom(keep);
    } else {
      ResetLines(TopStart());
    }
  } catch (...) {
    Clear();
    throw;
  }
}

// ---------------------------------------------------------------- the estimate

// The length comes from the paragraph index alone, with a CR LF counting one
// character more: reading the text at every paragraph's end would touch all
// of it for each key.
std::ptrdiff_t LineLayout::EstimatedLines(std::ptrdiff_t paragraph, std::ptrdiff_t per_line) const {
  const std::ptrdiff_t end = paragraph + 1 < buffer_.ParagraphCount()
                                 ? buffer_.ParagraphStart(paragraph + 1) - 1
                                 : buffer_.Size();
  const std::ptrdiff_t length = end - buffer_.ParagraphStart(paragraph);
  // Most paragraphs fit on one line: no division for them.
  return length <= per_line ? 1 : (length + per_line - 1) / per_line;
}

std::ptrdiff_t LineLayout::EstimatedLines(std::ptrdiff_t from, std::ptrdiff_t to,
                                          std::ptrdiff_t per_line) const {
  std::ptrdiff_t lines = 0;
  for (std::ptrdiff_t p = from; p < to; ++p) lines += EstimatedLines(p, per_line);
  return lines;
}

// An edit changes the estimate of the paragraphs it touches and of the one
// before (whose end may move), nothing else: so a keystroke costs the same
// in a text of a million lines as in one of ten.
void LineLayout::Replacing(const TextBuffer& buffer, std::ptrdiff_t pos,
                           std::ptrdiff_t length) noexcept {
  // The line starts that the change may move are no longer known: from the
  // line before the changed one on (see FirstChangedLine).
  std::ptrdiff_t forget = buffer.ParagraphStart(buffer.ParagraphOf(pos));
  if (!lines_.empty() && lines_.front().Start <= pos && pos <= lines_.back().End) {
    forget = std::max(forget, lines_[FirstChangedLine(pos)].Start);
  }
  ForgetStarts(forget);
  if (estimate_.PerLine < 0) return;
  Pending& p = pending_;
  p.First = std::max<std::ptrdiff_t>(0, buffer.ParagraphOf(pos) - 1);
  p.Last = buffer.ParagraphOf(pos + length);
  p.OldLines = EstimatedLines(p.First, p.Last + 1, estimate_.PerLine);
  p.WalkBack = p.First < estimate_.At && estimate_.At <= p.Last;
  p.Walked = p.WalkBack ? EstimatedLines(p.First, estimate_.At, estimate_.PerLine) : 0;
}

void LineLayout::Replaced(const TextBuffer& buffer, std::ptrdiff_t pos, std::ptrdiff_t /*length*/,
                          std::ptrdiff_t new_length) noexcept {
  if (estimate_.PerLine < 0) return;
  const Pending& p = pending_;
  const std::ptrdiff_t new_last = buffer.ParagraphOf(pos + new_length);
  const std::ptrdiff_t change =
      EstimatedLines(p.First, new_last + 1, estimate_.PerLine) - p.OldLines;
  estimate_.Total += change;
  if (estimate_.At > p.Last) {
    estimate_.Before += change;
    estimate_.At += new_last - p.Last;
  } else if (p.WalkBack) {
    estimate_.Before -= p.Walked;
    estimate_.At = p.First;
  }
}

ScrollRange LineLayout::ScrollBar() {
  const std::ptrdiff_t per_line = layouter_.CharsPerLine();
  const std::ptrdiff_t top = TopStart();
  const std::ptrdiff_t top_paragraph = buffer_.ParagraphOf(top);
  Estimate& estimate = estimate_;
  if (estimate.PerLine != per_line) {
    estimate = {per_line, EstimatedLines(0, buffer_.ParagraphCount(), per_line), 0, 0};
  }
  while (estimate.At < top_paragraph) estimate.Before += EstimatedLines(estimate.At++, per_line);
  while (estimate.At > top_paragraph) estimate.Before -= EstimatedLines(--estimate.At, per_line);
  assert(estimate.Total == EstimatedLines(0, buffer_.ParagraphCount(), per_line));
  assert(estimate.Before == EstimatedLines(0, top_paragraph, per_line));
  const std::ptrdiff_t total = estimate.Total;
  const std::ptrdiff_t before =
      estimate.Before + (top - buffer_.ParagraphStart(top_paragraph)) / per_line;
  const std::ptrdiff_t screen = layouter_.ViewLines();
  // A text whose lines are all laid out and fit needs no scrolling, whatever
  // the estimate says of its lengths.
  const bool fits = !lines_.empty() && lines_.front().Start == 0 && AtTextEnd() &&
                    static_cast<std::ptrdiff_t>(lines_.size()) <= screen;
  const int maximum = fits ? 0
                           : static_cast<int>(std::min<std::ptrdiff_t>(
                                 INT_MAX, std::max<std::ptrdiff_t>(0, total - screen)));
  int value = static_cast<int>(std::min<std::ptrdiff_t>(before, maximum));
  const bool shows_end = AtTextEnd() && top_ >= TopShowingAtBottom(lines_.size() - 1);
  if (top == 0) {
    value = 0;
  } else if (shows_end) {
    value = maximum;
  } else if (maximum >= 2) {
    value = std::clamp(value, 1, maximum - 1);
  }
  return {maximum, value, static_cast<int>(screen)};
}

void LineLayout::JumpTo(int value, int maximum) {
  if (value <= 0) {
    ResetLines(0);
  } else if (value >= maximum) {
    ResetLinesAround(buffer_.Size());
    EnsureAbove(layouter_.ViewLines());
    top_ = TopShowingAtBottom(lines_.size() - 1);
  } else {
    const std::ptrdiff_t per_line = layouter_.CharsPerLine();
    std::ptrdiff_t rest = value;
    std::ptrdiff_t pos = buffer_.Size();
    for (std::ptrdiff_t p = 0; p < buffer_.ParagraphCount(); ++p) {
      const std::ptrdiff_t lines = EstimatedLines(p, per_line);
      if (rest < lines) {
        const std::ptrdiff_t start = buffer_.ParagraphStart(p);
        pos = start + std::min(buffer_.ParagraphEnd(p) - start, rest * per_line);
        break;
      }
      rest -= lines;
    }
    ResetLinesAround(pos);
  }
  EnsureBelow(layouter_.ViewLines() + 1);
}

}  // namespace textedit
