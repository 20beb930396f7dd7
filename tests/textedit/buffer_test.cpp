// The text buffer and the undo history, without a toolkit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Parallel.h"
#include "TextBuffer.h"
#include "UndoHistory.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using textedit::TextBuffer;
using textedit::UndoHistory;
using textedit::UndoStep;

std::ptrdiff_t Size(const std::u16string& text) { return static_cast<std::ptrdiff_t>(text.size()); }

std::u16string Sub(const std::u16string& text, std::ptrdiff_t pos, std::ptrdiff_t length) {
  return text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(length));
}

// Edits anywhere, reads between them: the buffer (its gap, its paragraph
// index) against a plain string.
TEST(TextBuffer, EditsAndReadsMatchAPlainString) {
  std::mt19937 random(7);
  const auto below = [&random](std::ptrdiff_t n) {
    return std::uniform_int_distribution<std::ptrdiff_t>(0, n - 1)(random);
  };
  TextBuffer buffer;
  std::u16string plain;
  const std::vector<std::u16string> pieces = {
      u"a", u"\r", u"\n", u"\r\n", u"\u2028", u"\u2029", u"wort ", std::u16string(5000, u'x'), u""};
  for (int step = 0; step < 3000; ++step) {
    const std::ptrdiff_t pos = below(Size(plain) + 1);
    const std::ptrdiff_t length = std::min<std::ptrdiff_t>(below(4), Size(plain) - pos);
    const std::u16string& with = pieces[static_cast<std::size_t>(below(9))];
    buffer.Replace(pos, length, with);
    plain.replace(static_cast<std::size_t>(pos), static_cast<std::size_t>(length), with);
    ASSERT_EQ(buffer.Size(), Size(plain));
    const std::ptrdiff_t probe = below(Size(plain) + 1);
    const std::ptrdiff_t span = std::min<std::ptrdiff_t>(below(6000), Size(plain) - probe);
    ASSERT_EQ(buffer.Mid(probe, span), Sub(plain, probe, span));
    const TextBuffer::Pieces two = buffer.Span(probe, span);
    ASSERT_EQ(std::u16string(two.First) + std::u16string(two.Second), Sub(plain, probe, span));
    if (probe < Size(plain)) {
      ASSERT_EQ(buffer.At(probe), plain[static_cast<std::size_t>(probe)]);
    }
    if (step % 100 == 0) {
      ASSERT_EQ(buffer.Text(), plain);
      // The paragraph index is that of the text written at once.
      TextBuffer written;
      std::u16string copy = plain;
      written.Swap(copy);
      ASSERT_EQ(buffer.ParagraphCount(), written.ParagraphCount());
      for (std::ptrdiff_t p = 0; p < written.ParagraphCount(); ++p) {
        ASSERT_EQ(buffer.ParagraphStart(p), written.ParagraphStart(p));
        ASSERT_EQ(buffer.ParagraphEnd(p), written.ParagraphEnd(p));
      }
    }
  }
  EXPECT_GT(buffer.ParagraphCount(), 100);
}

TEST(TextBuffer, ParagraphsEndAtEveryKindOfLineBreak) {
  struct Case {
    std::u16string text;
    std::vector<std::ptrdiff_t> starts;
    std::vector<std::ptrdiff_t> ends;
  };
  const std::vector<Case> cases = {
      {u"", {0}, {0}},
      {u"ab", {0}, {2}},
      {u"a\r\nb", {0, 3}, {1, 4}},
      {u"a\rb\nc", {0, 2, 4}, {1, 3, 5}},
      {u"a\n\rb", {0, 2, 3}, {1, 2, 4}},  // LF CR: two breaks
      {u"\u2028\u2029", {0, 1, 2}, {0, 1, 2}},
      {u"a\r\n", {0, 3}, {1, 3}},
      {u"a\u0085b\u000Bc", {0}, {5}},  // no other character ends a paragraph
  };
  for (const Case& c : cases) {
    TextBuffer buffer;
    std::u16string text = c.text;
    buffer.Swap(text);
    ASSERT_EQ(buffer.ParagraphCount(), static_cast<std::ptrdiff_t>(c.starts.size()));
    for (std::size_t p = 0; p < c.starts.size(); ++p) {
      const auto paragraph = static_cast<std::ptrdiff_t>(p);
      EXPECT_EQ(buffer.ParagraphStart(paragraph), c.starts[p]);
      EXPECT_EQ(buffer.ParagraphEnd(paragraph), c.ends[p]);
      EXPECT_EQ(buffer.ParagraphOf(c.starts[p]), paragraph);
    }
  }
}

// The scans for break characters take blocks of eight units: each kind of
// break, and units that resemble one in a byte or a bit, at every place of
// texts up to five blocks long, one alone and two together, against a model
// that looks at one unit at a time.
TEST(TextBuffer, EveryBreakAtEveryPlaceOfTheBlocks) {
  const std::vector<std::u16string> units = {u"\r",     u"\n",     u"\r\n",   u"\n\r",   u"\u2028",
                                             u"\u2029", u"\u2027", u"\u202A", u"\u3028", u"\u0D0A",
                                             u"\u0A0D", u"\u010D", u"\u000B"};
  const auto model = [](const std::u16string& text) {
    std::vector<std::ptrdiff_t> starts = {0};
    for (std::size_t q = 1; q <= text.size(); ++q) {
      const char16_t before = text[q - 1];
      const bool start = before == u'\r'
                             ? q == text.size() || text[q] != u'\n'
                             : before == u'\n' || before == u'\u2028' || before == u'\u2029';
      if (start) starts.push_back(static_cast<std::ptrdiff_t>(q));
    }
    return starts;
  };
  for (const std::u16string& unit : units) {
    for (std::size_t size = 0; size <= 40; ++size) {
      for (std::size_t first = 0; first <= size; ++first) {
        for (std::size_t second = first; second <= size; second += 3) {
          std::u16string text(size, u'x');
          text.insert(second, unit);
          if (second != first) text.insert(first, unit);
          const std::vector<std::ptrdiff_t> starts = model(text);
          TextBuffer buffer;
          std::u16string storage = text;
          buffer.Swap(storage);
          SCOPED_TRACE(testing::Message() << "size " << size << ", at " << first << ", " << second);
          ASSERT_EQ(buffer.ParagraphCount(), static_cast<std::ptrdiff_t>(starts.size()));
          for (std::size_t p = 0; p < starts.size(); ++p) {
            ASSERT_EQ(buffer.ParagraphStart(static_cast<std::ptrdiff_t>(p)), starts[p]);
          }
        }
      }
    }
  }
}

TEST(TextBuffer, AWriteGivesBackTheOldTextAndLeavesRoomForTheNextEdits) {
  TextBuffer buffer;
  buffer.Replace(0, 0, u"alt");
  std::u16string storage(1000, u'\0');
  storage.replace(0, 3, u"neu");
  buffer.Swap(storage, 3);
  EXPECT_EQ(storage, u"alt");  // exactly the old text, without its gap
  EXPECT_EQ(buffer.Text(), u"neu");
  // The rest of the storage is the gap: edits within it and a read of the
  // whole text move the characters within the same block.
  const char16_t* const block = buffer.Text().data();
  for (int i = 0; i < 900; ++i) buffer.Replace(1 + i % 3, 0, u"x");
  EXPECT_EQ(buffer.Text().data(), block);
  EXPECT_EQ(buffer.Size(), 903);
  EXPECT_EQ(buffer.Text().substr(0, 1), u"n");
  EXPECT_EQ(buffer.Text().substr(901), u"eu");
  // An edit larger than the gap grows it, with room for the next edits: a
  // key after a paste moves nothing out of the block.
  buffer.Replace(2, 1, std::u16string(50000, u'y'));
  EXPECT_EQ(buffer.Size(), 50902);
  EXPECT_EQ(buffer.Mid(0, 2), u"nx");
  EXPECT_EQ(buffer.Mid(50900, 9), u"eu");
  const char16_t* const grown = buffer.Text().data();
  for (int i = 0; i < 1000; ++i) buffer.Replace(50002, 0, u"z");
  EXPECT_EQ(buffer.Text().data(), grown);
  EXPECT_EQ(buffer.Size(), 51902);
}

// A write into the text's own storage, and the room that a block has
// behind its text taken by an edit larger than the gap, without a copy.
TEST(TextBuffer, AWriteInPlaceAndAnEditIntoTheRoomBehind) {
  TextBuffer buffer;
  std::u16string storage;
  storage.reserve(100000);
  storage.append(u"alt\r\nzwei");
  buffer.Swap(storage, 9);
  const char16_t* const block = buffer.Text().data();
  const std::u16string written = u"a\rb\nc\u2028d\r\ne\u2029";
  buffer.Rewrite({50, [] { return std::ptrdiff_t{6}; },
                  [&written](std::u16string& out) { out.append(written); }});
  EXPECT_EQ(buffer.Text(), written);
  EXPECT_EQ(buffer.Text().data(), block);
  // The paragraph index is that of the text written at once.
  const auto index_matches = [&buffer](std::u16string text) {
    TextBuffer whole;
    whole.Swap(text);
    if (buffer.ParagraphCount() != whole.ParagraphCount()) return false;
    for (std::ptrdiff_t p = 0; p < whole.ParagraphCount(); ++p) {
      if (buffer.ParagraphStart(p) != whole.ParagraphStart(p)) return false;
    }
    return true;
  };
  EXPECT_EQ(buffer.ParagraphCount(), 6);
  EXPECT_TRUE(index_matches(written));
  // Larger than the gap that a write leaves, within the block.
  std::u16string plain = written;
  buffer.Replace(3, 1, std::u16string(30000, u'y'));
  plain.replace(3, 1, std::u16string(30000, u'y'));
  EXPECT_EQ(buffer.Text().data(), block);
  buffer.Replace(1, 0, u"\r\n");
  plain.insert(1, u"\r\n");
  EXPECT_EQ(buffer.Text(), plain);
  EXPECT_TRUE(index_matches(plain));
  // Beyond the block: a larger one.
  buffer.Replace(0, 0, std::u16string(80000, u'z'));
  EXPECT_NE(buffer.Text().data(), block);
  EXPECT_EQ(buffer.Text().substr(80000), plain);
}

// A length beyond the end is cut there, also across the gap.
TEST(TextBuffer, ReadsStopAtTheEnd) {
  TextBuffer buffer;
  buffer.Replace(0, 0, u"abcdef");
  buffer.Replace(2, 0, u"X");
  EXPECT_EQ(buffer.Mid(1, 100), u"bXcdef");
  EXPECT_EQ(buffer.Mid(4, 100), u"def");
  EXPECT_EQ(buffer.Mid(7, 100), u"");
}

// The history keeps a limited amount of text: the oldest steps go first,
// the step just done always stays, and what an undo or redo swaps into a
// step, or a new edit drops from the redo side, counts as it changes.
TEST(UndoHistory, KeepsItsLimitDroppingTheOldestSteps) {
  // "+text" pushes a step keeping text; "<text" undoes the top step, which
  // then keeps text; ">text" redoes the next step, which then keeps text.
  struct Case {
    std::vector<std::u16string> ops;
    int depth;              // steps that can be undone
    std::u16string oldest;  // what the oldest of them keeps
  };
  const std::vector<Case> cases = {
      {{u"+aaaa", u"+bbbb"}, 2, u"aaaa"},
      {{u"+aaaa", u"+bbbb", u"+cccc"}, 2, u"bbbb"},
      {{u"+aaa", u"+xxxxxxxxxxxxxxxxxxxx"}, 1, u"xxxxxxxxxxxxxxxxxxxx"},
      {{u"+aaaaaaaaaa"}, 1, u"aaaaaaaaaa"},
      // The undone step that a new push drops no longer counts.
      {{u"+ab", u"+cd", u"<123456789", u"+e"}, 2, u"ab"},
      // A step counts what it keeps now, not what it kept when pushed.
      {{u"+ab", u"<123456789", u">1", u"+123456789"}, 2, u"1"},
      {{u"+ab", u"<1", u">123456789", u"+12"}, 1, u"12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases.data()));
    UndoHistory history(10);
    for (const std::u16string& op : c.ops) {
      std::u16string text = op.substr(1);
      if (op.front() == u'+') {
        history.Reserve();
        UndoStep step;
        step.Other = std::move(text);
        history.Push(std::move(step));
      } else if (op.front() == u'<') {
        history.SetOther(history.NextUndo(), std::move(text));
        history.Undone();
      } else {
        history.SetOther(history.NextRedo(), std::move(text));
        history.Redone();
      }
    }
    int depth = 0;
    std::u16string oldest;
    while (history.CanUndo()) {
      oldest = history.NextUndo().Other;
      history.Undone();
      ++depth;
    }
    EXPECT_EQ(depth, c.depth);
    EXPECT_EQ(oldest, c.oldest);
  }
}

// Groups are opened and closed by calls; nested ones belong to the
// outermost, and each outermost one is a group of its own.
TEST(UndoHistory, CommandGroupsNestAndDiffer) {
  UndoHistory history;
  EXPECT_EQ(history.Group(), 0U);
  history.BeginGroup();
  const std::uint64_t first = history.Group();
  EXPECT_NE(first, 0U);
  history.BeginGroup();
  EXPECT_EQ(history.Group(), first);
  history.EndGroup();
  EXPECT_EQ(history.Group(), first);
  history.EndGroup();
  EXPECT_EQ(history.Group(), 0U);
  history.BeginGroup();
  EXPECT_NE(history.Group(), first);
  EXPECT_NE(history.Group(), 0U);
  history.EndGroup();
}

// Large steps give their pages back as they go (Parallel.h): the steps
// that stay keep their text whole, whichever went beside them (the oldest
// beyond the limit, one replaced by an undo, the redo side of a push).
TEST(UndoHistory, LargeStepsThatGoLeaveTheOthersWhole) {
  constexpr auto units = static_cast<std::size_t>(textedit::kLargeBlock / sizeof(char16_t)) + 1000;
  const auto text = [](char16_t c) { return std::u16string(units, c); };
  UndoHistory history(static_cast<std::ptrdiff_t>(units * 5 / 2));
  const auto push = [&history](std::u16string other) {
    history.Reserve();
    UndoStep step;
    step.Other = std::move(other);
    history.Push(std::move(step));
  };
  push(text(u'a'));
  push(text(u'b'));
  push(text(u'c'));                                  // a goes
  history.SetOther(history.NextUndo(), text(u'd'));  // c goes
  history.Undone();
  push(text(u'e'));  // d goes with the redo side
  ASSERT_TRUE(history.CanUndo());
  EXPECT_EQ(history.NextUndo().Other, text(u'e'));
  history.Undone();
  ASSERT_TRUE(history.CanUndo());
  EXPECT_EQ(history.NextUndo().Other, text(u'b'));
  history.Undone();
  EXPECT_FALSE(history.CanUndo());
}

// Every part once, on threads or here: none, up to the threads there are,
// and more than that.
TEST(Parallel, RunPartsDoesEachPartOnce) {
  for (unsigned count = 0; count <= textedit::kMostThreads + 3; ++count) {
    std::vector<std::atomic<int>> done(count);
    textedit::RunParts(count, [&done](unsigned part) { ++done[part]; });
    for (unsigned part = 0; part < count; ++part) {
      EXPECT_EQ(done[part], 1) << part << " of " << count;
    }
  }
  EXPECT_EQ(textedit::PartsFor(0, 10), 1U);
  EXPECT_EQ(textedit::PartsFor(39, 10), 3U);
  EXPECT_EQ(textedit::PartsFor(std::size_t{1} << 30, 10), textedit::kMostThreads);
}

#if defined(__linux__)
// A large block's pages put in place ahead of the writing: every page of
// the range (from an address inside a page to one inside another) is
// resident afterwards, and what the block held stays: the written part as
// written, the rest zero. Given back before the block is freed, its whole
// pages go. A small block is left as it is.
TEST(LargeBlock, ItsPagesArePutInPlaceAndGivenBack) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = textedit::kLargeBlock + 8 * page;
  void* const mapped =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* const bytes = static_cast<unsigned char*>(mapped);
  const auto resident = [&](std::size_t from, std::size_t to) {
    std::vector<unsigned char> in(to / page - from / page);
    EXPECT_EQ(mincore(bytes + from, to - from, in.data()), 0);
    return static_cast<std::size_t>(
        std::count_if(in.cbegin(), in.cend(), [](unsigned char p) { return (p & 1) != 0; }));
  };
  // Written before: the first pages.
  for (std::size_t i = 0; i < 3 * page; ++i) bytes[i] = static_cast<unsigned char>(i % 251 + 1);
  // Too small: nothing is put in place.
  textedit::PlaceLargeBlock(bytes + 4 * page, textedit::kLargeBlock - 1);
  EXPECT_EQ(resident(4 * page, size), 0U);
  const std::size_t begin = page + 100;
  const std::size_t end = size - page - 100;
  textedit::PlaceLargeBlock(bytes + begin, end - begin);
  EXPECT_EQ(resident(page, size - page), size / page - 2);
  EXPECT_EQ(resident(size - page, size), 0U);
  for (std::size_t i = 0; i < 3 * page; ++i) {
    ASSERT_EQ(bytes[i], static_cast<unsigned char>(i % 251 + 1)) << i;
  }
  EXPECT_EQ(std::count(bytes + 3 * page, bytes + size, 0),
            static_cast<std::ptrdiff_t>(size - 3 * page));

  // Given back: the whole pages inside the range read as zeros and are no
  // longer resident; the pages at its edges keep what they held.
  std::fill(bytes, bytes + size, static_cast<unsigned char>(7));
  textedit::ReleaseLargeBlock(bytes + 4 * page, textedit::kLargeBlock - 1);  // too small
  EXPECT_EQ(std::count(bytes, bytes + size, 7), static_cast<std::ptrdiff_t>(size));
  textedit::ReleaseLargeBlock(bytes + begin, end - begin);
  EXPECT_EQ(resident(2 * page, size - 2 * page), 0U);
  EXPECT_EQ(std::count(bytes, bytes + 2 * page, 7), static_cast<std::ptrdiff_t>(2 * page));
  EXPECT_EQ(std::count(bytes + 2 * page, bytes + size - 2 * page, 0),
            static_cast<std::ptrdiff_t>(size - 4 * page));
  EXPECT_EQ(std::count(bytes + size - 2 * page, bytes + size, 7),
            static_cast<std::ptrdiff_t>(2 * page));
  munmap(mapped, size);
}
#endif

}  // namespace
