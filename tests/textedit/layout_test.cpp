// The layout strategy against a layout of fixed advances: the lines laid
// out piece by piece are those of the whole paragraph, a jump into a long
// paragraph lays out only what it shows, and the scroll estimate follows
// every edit.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Document.h"
#include "LineLayout.h"
#include "fakes.h"

namespace {

using textedit::Document;
using textedit::EditKind;
using textedit::LineLayout;
using textedit::Lines;
using textedit::testing::AsciiRules;
using textedit::testing::FixedLayouter;
using textedit::testing::FixedLineStarts;

// Lays the lines out again after each change, as a view does.
class Relayout final : public textedit::DocumentWatcher {
 public:
  void TextChanging(textedit::ChangeCause) override {}
  void TextChanged(const textedit::Change& what) override {
    if (layout == nullptr) return;
    if (what.Cause == textedit::ChangeCause::Written) {
      layout->TextWritten();
    } else {
      layout->TextChanged(what.Pos, what.OldLength, what.NewLength);
    }
  }
  LineLayout* layout = nullptr;
};

struct Editor {
  Editor(std::ptrdiff_t width, int lines) : layouter(width, lines) { watcher.layout = &layout; }
  void Write(std::u16string text) {
    const auto size = static_cast<std::ptrdiff_t>(text.size());
    document.SetText(std::move(text), size);
  }
  AsciiRules rules;
  Relayout watcher;
  Document document{rules, watcher};
  FixedLayouter layouter;
  LineLayout layout{document, rules, layouter};
};

// Words of one to eleven letters, now and then one longer than any line,
// with one or two spaces between them.
std::u16string RandomParagraph(std::mt19937& random, std::ptrdiff_t length) {
  std::u16string text;
  const auto below = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  while (static_cast<std::ptrdiff_t>(text.size()) < length) {
    const int word = below(12) == 0 ? 50 + below(300) : 1 + below(11);
    for (int i = 0; i < word; ++i) text += static_cast<char16_t>(u'a' + below(26));
    text += below(8) == 0 ? u"  " : u" ";
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::vector<std::ptrdiff_t> StartsOf(const Lines& lines) {
  std::vector<std::ptrdiff_t> starts(lines.size());
  std::transform(lines.cbegin(), lines.cend(), starts.begin(),
                 [](const textedit::Line& line) { return line.Start; });
  return starts;
}

TEST(LineLayout, PiecewiseLinesAreThoseOfTheWholeParagraph) {
  std::mt19937 random(18);
  for (const std::ptrdiff_t width : {7, 20, 61}) {
    SCOPED_TRACE("width " + std::to_string(width));
    Editor e(width, 10);
    std::u16string text;
    std::vector<std::ptrdiff_t> expected;
    for (const std::ptrdiff_t length : {0, 5, 300, 0, 20000, 100000, 17}) {
      const auto start = static_cast<std::ptrdiff_t>(text.size());
      const std::u16string paragraph = RandomParagraph(random, length);
      const std::vector<std::ptrdiff_t> starts = FixedLineStarts(paragraph, width);
      std::transform(starts.cbegin(), starts.cend(), std::back_inserter(expected),
                     [start](std::ptrdiff_t s) { return start + s; });
      text += paragraph + u"\r\n";
    }
    text.resize(text.size() - 2);
    e.Write(text);
    const Lines all = e.layout.LinesDown(0, static_cast<std::ptrdiff_t>(text.size()));
    EXPECT_EQ(StartsOf(all), expected);
    // Every line ends where the next begins, or at its paragraph's end.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      if (!all[i].EndsParagraph) {
        EXPECT_EQ(all[i].End, all[i + 1].Start);
      }
    }
    // From any line start on, the same lines.
    for (int probe = 0; probe < 20; ++probe) {
      const auto i = std::uniform_int_distribution<std::size_t>(0, expected.size() - 1)(random);
      const Lines some = e.layout.LinesDown(expected[i], 30);
      const std::vector<std::ptrdiff_t> want(
          expected.begin() + static_cast<std::ptrdiff_t>(i),
          expected.begin() +
              static_cast<std::ptrdiff_t>(std::min(expected.size(), i + some.size())));
      EXPECT_EQ(StartsOf(some), want);
    }
    // Upwards from the start of the long paragraphs: the short ones before
    // them, exactly.
    const std::ptrdiff_t long_start = e.document.Buffer().ParagraphStart(4);
    const Lines up = e.layout.LinesUp(long_start, 1000000);
    const auto before = static_cast<std::ptrdiff_t>(
        std::lower_bound(expected.begin(), expected.end(), long_start) - expected.begin());
    EXPECT_EQ(StartsOf(up),
              std::vector<std::ptrdiff_t>(expected.begin(), expected.begin() + before));
  }
}

// Far into a long paragraph, the lines are laid out from a word start near
// the target, not from the paragraph's start.
TEST(LineLayout, AJumpIntoALongParagraphLaysOutOnlyAroundIt) {
  std::mt19937 random(5);
  Editor e(40, 20);
  const std::u16string text = RandomParagraph(random, 400000);
  e.Write(text);
  for (const std::ptrdiff_t pos : {std::ptrdiff_t{0}, std::ptrdiff_t{15000}, std::ptrdiff_t{123457},
                                   std::ptrdiff_t{399999}, std::ptrdiff_t{400000}}) {
    SCOPED_TRACE("at " + std::to_string(pos));
    const std::ptrdiff_t laid_out = e.layouter.LaidOut();
    const std::ptrdiff_t start = e.layout.LineStartFor(pos);
    EXPECT_LE(start, pos);
    EXPECT_LE(e.layouter.LaidOut() - laid_out, 40 * 1000);
    const Lines lines = e.layout.LinesDown(start, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(pos < lines[0].End || lines[0].EndsParagraph);
    // From there on, the lines of a layout from that start.
    const Lines more = e.layout.LinesDown(start, 50);
    std::vector<std::ptrdiff_t> from_start =
        FixedLineStarts(std::u16string_view(text).substr(static_cast<std::size_t>(start)), 40);
    std::transform(from_start.cbegin(), from_start.cend(), from_start.begin(),
                   [start](std::ptrdiff_t s) { return start + s; });
    from_start.resize(std::min(from_start.size(), more.size()));
    EXPECT_EQ(StartsOf(more), from_start);
  }
  // The scroll bar's middle: about the text's middle.
  e.layout.ResetLines(0);
  const textedit::ScrollRange range = e.layout.ScrollBar();
  ASSERT_GT(range.Maximum, 0);
  const std::ptrdiff_t laid_out = e.layouter.LaidOut();
  e.layout.JumpTo(range.Maximum / 2, range.Maximum);
  EXPECT_LE(e.layouter.LaidOut() - laid_out, 40 * 1000);
  const std::ptrdiff_t top = e.layout.TopStart();
  EXPECT_NEAR(static_cast<double>(top), 200000.0, 400000.0 * 0.02);
}

// The lines shown while paging Count times Way, the first screen included.
std::set<std::ptrdiff_t> Paged(LineLayout& layout, textedit::Direction way, int count) {
  std::set<std::ptrdiff_t> starts;
  for (int page = 0; page <= count; ++page) {
    const std::vector<std::ptrdiff_t> shown = layout.VisibleLineStarts();
    starts.insert(shown.begin(), shown.end());
    if (page == count) break;
    const std::ptrdiff_t lines = layout.PageLines(way, 0);
    layout.ScrollLines(way == textedit::Direction::Down ? lines : -lines);
  }
  return starts;
}

// The lines of a long paragraph are the same however they are reached: by
// paging down and back up far beyond where a layout from the paragraph's
// start is certain, after a jump and back, and at a width again after
// another one.
TEST(LineLayout, LinesStayAsTheyWereWhenReachedAgain) {
  using textedit::Direction;
  std::mt19937 random(18);
  Editor e(40, 20);
  const std::u16string text = RandomParagraph(random, 400000);
  e.Write(text);
  const std::vector<std::ptrdiff_t> whole = FixedLineStarts(text, 40);
  const std::set<std::ptrdiff_t> exact(whole.begin(), whole.end());
  const std::set<std::ptrdiff_t> down = Paged(e.layout, Direction::Down, 60);
  ASSERT_GT(*down.rbegin(), 40000);
  EXPECT_TRUE(std::includes(exact.begin(), exact.end(), down.begin(), down.end()));
  EXPECT_EQ(Paged(e.layout, Direction::Up, 60), down);
  EXPECT_EQ(e.layout.TopStart(), 0);
  // A jump to the end and back up: the lines there are the jump's own, the
  // same on the way down again.
  e.layout.JumpTo(1 << 30, 1 << 30);
  const std::set<std::ptrdiff_t> up = Paged(e.layout, Direction::Up, 30);
  EXPECT_EQ(Paged(e.layout, Direction::Down, 30), up);
  // At another width and back.
  e.layout.ResetLines(0);
  Paged(e.layout, Direction::Down, 40);
  e.layouter.SetWidth(30);
  e.layout.ResetLinesAround(e.layout.TopStart());
  e.layouter.SetWidth(40);
  e.layout.ResetLinesAround(e.layout.TopStart());
  const std::set<std::ptrdiff_t> again = Paged(e.layout, Direction::Up, 10);
  EXPECT_TRUE(std::includes(exact.begin(), exact.end(), again.begin(), again.end()));
}

// A write whose lines cannot be laid out leaves none of the old text's
// lines behind, and the next layout starts from the new text.
TEST(LineLayout, AWriteThatCannotBeLaidOutKeepsNoOldLine) {
  Editor e(10, 5);
  e.Write(u"eins zwei drei vier fuenf sechs sieben acht");
  ASSERT_FALSE(e.layout.Empty());
  e.layouter.SetOutOfMemory(true);
  EXPECT_THROW(e.Write(u"neu"), std::bad_alloc);
  EXPECT_TRUE(e.layout.Empty());
  e.layouter.SetOutOfMemory(false);
  e.layout.EnsureBelow(5);
  EXPECT_EQ(StartsOf(Lines(e.layout.Kept().begin(), e.layout.Kept().end())),
            std::vector<std::ptrdiff_t>{0});
}

// After edits of every kind, the estimate that followed them is the one
// counted afresh.
TEST(LineLayout, TheEstimateFollowsRandomEdits) {
  std::mt19937 random(99);
  const auto below = [&random](std::ptrdiff_t n) {
    return std::uniform_int_distribution<std::ptrdiff_t>(0, n - 1)(random);
  };
  Editor e(30, 8);
  std::u16string text;
  for (int p = 0; p < 300; ++p) {
    text += RandomParagraph(random, below(4) == 0 ? below(500) : below(40));
    text += p % 7 == 0 ? u"\n" : p % 11 == 0 ? u"\r" : u"\r\n";
  }
  e.Write(text);
  e.layout.ScrollBar();
  const std::vector<std::u16string> pieces = {
      u"a", u"\r", u"\n", u"\r\n", u"wort ", std::u16string(200, u'x'), u"\u2029", u""};
  for (int step = 0; step < 2000; ++step) {
    const std::ptrdiff_t size = e.document.Size();
    const std::ptrdiff_t pos = below(size + 1);
    const std::ptrdiff_t length = std::min(below(step % 50 == 0 ? 2000 : 4), size - pos);
    const std::u16string& with = pieces[static_cast<std::size_t>(below(8))];
    if (step % 97 == 0) {
      e.document.Undo();
    } else {
      e.document.Edit(pos, length, with, EditKind::Other);
    }
    if (step % 5 == 0) {
      // Scrolled elsewhere: the sum before the top paragraph walks there.
      e.layout.ResetLines(e.layout.LineStartFor(below(e.document.Size() + 1)));
      e.layout.ScrollBar();
    }
    const textedit::TextBuffer& buffer = e.document.Buffer();
    if (e.layout.EstimatedAt() >= 0 && step % 3 == 0) {
      ASSERT_EQ(e.layout.EstimatedTotal(), e.layout.EstimatedLines(0, buffer.ParagraphCount(), 30));
      ASSERT_EQ(e.layout.EstimatedBefore(), e.layout.EstimatedLines(0, e.layout.EstimatedAt(), 30));
    }
  }
}

// A piece of six characters of the text at positions 10 to 16 with a
// pre-edit text of three shown behind its second character: its indexes
// 2 to 5 are the pre-edit text's.
class PieceWithPreedit final : public textedit::LaidOutPiece {
 public:
  std::ptrdiff_t Length() const override { return 6; }
  std::ptrdiff_t PreeditIndex() const override { return 2; }
  std::ptrdiff_t PreeditLength() const override { return 3; }
  int LineCount() const override { return 1; }
  std::ptrdiff_t LineStart(int) const override { return 0; }
  std::ptrdiff_t LineLength(int) const override { return 9; }
  double LineHeight(int) const override { return 1; }
  double LineTop(int) const override { return 0; }
  double NaturalWidth(int) const override { return 9; }
  int LineOf(std::ptrdiff_t) const override { return 0; }
  double XOf(int, std::ptrdiff_t index) const override { return static_cast<double>(index); }
  std::ptrdiff_t IndexAt(int, double x) const override { return static_cast<std::ptrdiff_t>(x); }
  textedit::ItemState Behind(int) const override { return {}; }
  void Draw(textedit::Surface&, textedit::PointF, std::ptrdiff_t, std::ptrdiff_t,
            textedit::RectF) const override {}
};

TEST(LineLayout, TheSelectionDrawnInAPieceSkipsItsPreeditText) {
  struct Case {
    std::ptrdiff_t SelectionStart, SelectionEnd, From, To;
  };
  const Case cases[] = {
      {12, 12, 0, 0},  // no selection
      {0, 10, 0, 0},   // ends where the piece starts
      {16, 20, 0, 0},  // starts where it ends
      {8, 11, 0, 1},   // over its start
      {11, 13, 1, 6},  // over the pre-edit text
      {13, 15, 6, 8},  // behind it
      {0, 100, 0, 9},  // the whole piece and beyond
  };
  const PieceWithPreedit piece;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.SelectionStart << ".." << c.SelectionEnd);
    const textedit::IndexRange range =
        textedit::SelectionInPiece(piece, 10, c.SelectionStart, c.SelectionEnd);
    EXPECT_EQ(range.From, c.From);
    EXPECT_EQ(range.To, c.To);
  }
}

}  // namespace
