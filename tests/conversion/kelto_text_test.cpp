// The format's examples, as tables.

#include "kelto_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelto_notation.h"

namespace kelto {
namespace {

using testing::Show;
using testing::Text;

// The buffer functions, into a string of the exact size.
std::string KeltoTextOf(std::string_view text, LineBreaks breaks) {
  std::string out(KeltoTextSize(text, breaks), '\0');
  EXPECT_EQ(WriteKeltoText(text, out.data(), breaks), out.size());
  return out;
}

std::string TextOf(std::string_view kelto_text, LineBreaks breaks) {
  std::string out(TextSize(kelto_text, breaks), '\0');
  EXPECT_EQ(WriteText(kelto_text, out.data(), breaks), out.size());
  return out;
}

struct Accepted {
  const char* text;
  const char* escaped;  // after EscapeMarkers
  const char* kelto;    // after JoinLines as well
};

TEST(TextToKeltoText, EscapesMarkersThenJoinsLines) {
  const Accepted cases[] = {
      {"", "", ""},
      {"plain text, no markers", "plain text, no markers", "plain text, no markers"},
      {"a#b", R"(a\#b)", R"(a\#b)"},
      {"#", R"(\#)", R"(\#)"},
      {"a¶b", "a¶b", "a#b"},
      {"a¶¶b", "a¶¶b", "a##b"},
      {"a¶", "a¶", "a#"},
      {"¶", "¶", "#"},
      // The markers that the join writes are not escaped.
      {"#¶", R"(\#¶)", R"(\##)"},
      {"a#¶b", R"(a\#¶b)", R"(a\##b)"},
      // Pairs are taken from left to right: in CR CR LF only the second CR pairs.
      {"{CR}¶", "{CR}¶", "{CR}#"},
      {"{LF}{CR}", "{LF}{CR}", "{LF}{CR}"},
      {"a{LF}b", "a{LF}b", "a{LF}b"},
      {"{LF}¶{CR}", "{LF}¶{CR}", "{LF}#{CR}"},
      // A backslash before anything but "#" or a line break is an ordinary byte.
      {R"(a\b)", R"(a\b)", R"(a\b)"},
      {R"(end\)", R"(end\)", R"(end\)"},
      {R"(\{CR}x\{LF}y)", R"(\{CR}x\{LF}y)", R"(\{CR}x\{LF}y)"},
      {R"(#\)", R"(\#\)", R"(\#\)"},
  };
  for (const Accepted& c : cases) {
    const std::string text = Text(c.text);
    SCOPED_TRACE(Show(text));
    EXPECT_EQ(FindRefusedPair(text, LineBreaks::CrLf), RefusedPair{});
    EXPECT_EQ(EscapeMarkers(text), Text(c.escaped));
    EXPECT_EQ(JoinLines(std::string_view(Text(c.escaped))), Text(c.kelto));
    EXPECT_EQ(JoinLines(Text(c.escaped)), Text(c.kelto)) << "in place";
    EXPECT_EQ(TextToKeltoText(text), Text(c.kelto));
    EXPECT_EQ(EscapeMarkersUnlessRefused(text), Text(c.escaped));
    std::string guarded(KeltoTextSize(text, LineBreaks::CrLf), '~');
    EXPECT_EQ(WriteKeltoTextGuarded(text, guarded.data(), LineBreaks::CrLf),
              (GuardedWrite{{}, guarded.size()}));
    EXPECT_EQ(guarded, Text(c.kelto));
    EXPECT_EQ(KeltoTextToText(Text(c.kelto)), text) << "round trip";
  }
}

struct Refused {
  std::string text;
  Refusal reason;
  std::size_t offset;
  bool has_escaped_marker;
};

TEST(TextToKeltoText, RefusesEscapedMarkerAndBackslashBeforeLineBreak) {
  const Refused cases[] = {
      {Text(R"(x\#)"), Refusal::EscapedMarker, 1, true},
      {Text(R"(\#)"), Refusal::EscapedMarker, 0, true},
      {Text(R"(\\#)"), Refusal::EscapedMarker, 1, true},
      {std::string(5000, 'a') + R"(\#)", Refusal::EscapedMarker, 5000, true},
      // Would come back as «x#y», its line break lost.
      {Text(R"(x\¶y)"), Refusal::BackslashBeforeLineBreak, 1, false},
      {Text(R"(\¶)"), Refusal::BackslashBeforeLineBreak, 0, false},
      {Text(R"(#{CR}\¶)"), Refusal::BackslashBeforeLineBreak, 2, false},
      // The first offending pair is named.
      {Text(R"(a#b\¶\#)"), Refusal::BackslashBeforeLineBreak, 3, true},
      {Text(R"(a\#\¶)"), Refusal::EscapedMarker, 1, true},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(Show(c.text));
    EXPECT_EQ(FindRefusedPair(c.text, LineBreaks::CrLf), (RefusedPair{c.reason, c.offset}));
    EXPECT_EQ(HasEscapedMarker(c.text), c.has_escaped_marker);
    EXPECT_EQ(TextToKeltoText(c.text), c.text);
    // The guard that goes with a pass names the same pair.
    EXPECT_EQ(EscapeMarkersUnlessRefused(c.text), std::nullopt);
    std::string buffer(MaxConvertedSize(c.text.size()), '~');
    EXPECT_EQ(WriteKeltoTextGuarded(c.text, buffer.data(), LineBreaks::CrLf),
              (GuardedWrite{{c.reason, c.offset}, 0}));
  }
}

TEST(TextToKeltoText, ConvertingAgainEscapesUntilTheGuardStopsIt) {
  const std::string once = TextToKeltoText(Text("a¶b"));
  EXPECT_EQ(once, "a#b");
  const std::string twice = TextToKeltoText(once);
  EXPECT_EQ(twice, R"(a\#b)");
  EXPECT_EQ(TextToKeltoText(twice), twice);
}

// The join of a string handed over, which works in the string's own
// buffer, beside the join of a view: the same bytes, and the result in the
// buffer that was handed over.
TEST(JoinLines, HandedItsArgumentJoinsInPlace) {
  const std::string long_run(100000, 'x');
  const struct {
    std::string text;
    std::string joined;
  } cases[] = {
      {"", ""},
      {Text("¶"), "#"},
      {Text("¶¶¶"), "###"},
      {Text("{CR}"), Text("{CR}")},
      {Text("{LF}"), Text("{LF}")},
      // Pairs are taken from left to right.
      {Text("{CR}¶"), Text("{CR}#")},
      {Text("{CR}{CR}¶{LF}"), Text("{CR}{CR}#{LF}")},
      {Text("{LF}{CR}"), Text("{LF}{CR}")},
      {Text("{LF}{CR}{LF}{CR}"), Text("{LF}#{CR}")},
      {Text("a{CR}"), Text("a{CR}")},
      {Text("a¶b{CR}"), Text("a#b{CR}")},
      {Text("¶a¶"), "#a#"},
      {Text("¶Zeile 1¶Zeile 2¶"), "#Zeile 1#Zeile 2#"},
      // The markers and escapes already there are bytes like any other.
      {Text(R"(\#¶)"), R"(\##)"},
      {Text(R"(¶\#)"), R"(#\#)"},
      {Text(R"(a\#¶\#b)"), R"(a\##\#b)"},
      {long_run, long_run},
      {long_run + Text("¶") + long_run, long_run + "#" + long_run},
      {Text("¶") + long_run + Text("{CR}"), "#" + long_run + Text("{CR}")},
      // Bytes beyond ASCII are kept as they are, valid UTF-8 or not.
      {Text("Gr\xC3\xBC\xC3\x9F¶\xFF\x80\xC3¶\xE2\x82"),
       "Gr\xC3\xBC\xC3\x9F#\xFF\x80\xC3#\xE2\x82"},
      {std::string("a\0\r\n\0", 5), std::string("a\0#\0", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.text));
    EXPECT_EQ(JoinLines(std::string_view(c.text)), c.joined);
    std::string handed = c.text;
    const char* const buffer = handed.data();
    const std::size_t capacity = handed.capacity();
    const std::string joined = JoinLines(std::move(handed));
    EXPECT_EQ(joined, c.joined);
    // A string too short for a buffer of its own has none to hand over.
    if (capacity > std::string().capacity()) {
      // cppcheck-suppress mismatchingContainers ; the same buffer is the point
      EXPECT_EQ(joined.data(), buffer) << "not joined in the buffer handed over";
      EXPECT_EQ(joined.capacity(), capacity);
    }
  }
  // A C string is still read as a view.
  EXPECT_EQ(JoinLines("a\r\nb"), "a#b");
}

TEST(KeltoTextToText, TurnsMarkersIntoLineBreaksAndUnescapes) {
  const struct {
    const char* kelto;
    const char* text;
  } cases[] = {
      {"", ""},
      {"#", "¶"},
      {"##", "¶¶"},
      {"a#", "a¶"},
      {"a#b", "a¶b"},
      {R"(a\#b)", "a#b"},
      {R"(\#x)", "#x"},
      {R"(\##)", "#¶"},
      {R"(#\#)", "¶#"},
      // The second backslash escapes the marker; the first one stays.
      {R"(a\\#b)", R"(a\#b)"},
      {R"(\)", R"(\)"},
      {R"(a\b)", R"(a\b)"},
      {R"(\{LF}#)", R"(\{LF}¶)"},
      {"a¶b", "a¶b"},
      {"a{CR}b", "a{CR}b"},
      {"a{LF}b", "a{LF}b"},
      {"{CR}#", "{CR}¶"},
      // Ordinary text with "#" is converted all the same.
      {"Nr. #1", "Nr. ¶1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(Text(c.kelto)));
    EXPECT_EQ(KeltoTextToText(Text(c.kelto)), Text(c.text));
  }
}

TEST(Splitscount, CountsNonOverlappingSeparatorsPlusOneUnlessAtTheEnd) {
  const struct {
    const char* data;
    const char* separator;
    std::int32_t count;
  } cases[] = {
      {"", "#", 1},
      {"a", "#", 1},
      {"#", "#", 1},
      {"a#", "#", 1},
      {"#a", "#", 2},
      {"##", "#", 2},
      {"a#b#c", "#", 3},
      {R"(\#)", "#", 1},
      {R"(a\#b)", "#", 2},
      // One occurrence in «aaa», and it ends with the separator.
      {"aaa", "aa", 1},
      {"aaaa", "aa", 2},
      {"a", "aa", 1},
      {"", "aa", 1},
      {"aaaaa", "aa", 2},
      {"baab", "aa", 2},
      {"abaa", "aa", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitscount(c.data, c.separator), c.count)
        << Show(c.data) << " split at " << Show(c.separator);
  }
}

TEST(UnixLineBreaks, LoneLfIsALineBreakOnTheWayIn) {
  const struct {
    const char* text;
    const char* kelto;
  } cases[] = {
      {"a{LF}b", "a#b"},          {"a¶b", "a#b"},
      {"#{LF}", R"(\##)"},        {"{CR}", "{CR}"},
      {"a{CR}¶{LF}", "a{CR}##"},  {"{LF}{CR}", "#{CR}"},
      {R"(\{CR}a)", R"(\{CR}a)"},
  };
  for (const auto& c : cases) {
    const std::string text = Text(c.text);
    SCOPED_TRACE(Show(text));
    EXPECT_EQ(FindRefusedPair(text, LineBreaks::Unix), RefusedPair{});
    EXPECT_EQ(KeltoTextOf(text, LineBreaks::Unix), Text(c.kelto));
  }
}

TEST(UnixLineBreaks, RefusesBackslashBeforeEitherLineBreak) {
  const Refused cases[] = {
      {Text(R"(x\{LF}y)"), Refusal::BackslashBeforeLineBreak, 1, false},
      {Text(R"(x\¶y)"), Refusal::BackslashBeforeLineBreak, 1, false},
      {Text(R"(ab\#)"), Refusal::EscapedMarker, 2, true},
      {Text(R"({LF}\{LF}\#)"), Refusal::BackslashBeforeLineBreak, 1, true},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(Show(c.text));
    EXPECT_EQ(FindRefusedPair(c.text, LineBreaks::Unix), (RefusedPair{c.reason, c.offset}));
  }
  // The same lone LF is no line break for the exact conversion.
  EXPECT_EQ(TextToKeltoText(Text(R"(x\{LF}y)")), Text(R"(x\{LF}y)"));
}

TEST(UnixLineBreaks, EveryLineBreakComesOutAsLf) {
  const struct {
    const char* kelto;
    const char* text;
  } cases[] = {
      {"a#b", "a{LF}b"},
      {"a¶b", "a{LF}b"},
      {R"(\#)", "#"},
      {R"(\##)", "#{LF}"},
      {"{CR}#", "{CR}{LF}"},
      {"a{CR}", "a{CR}"},
      {"{CR}{CR}{LF}", "{CR}{LF}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(Text(c.kelto)));
    EXPECT_EQ(TextOf(Text(c.kelto), LineBreaks::Unix), Text(c.text));
  }
}

TEST(Buffers, SizesAreExactAndNothingBehindTheResultIsWritten) {
  const std::string text = Text("Zeile 1 #1¶Zeile 2{LF}") + std::string(100, 'x') + Text("¶#");
  const struct {
    LineBreaks breaks;
    std::string kelto;
    std::string back;
  } cases[] = {
      {LineBreaks::CrLf, Text(R"(Zeile 1 \#1#Zeile 2{LF})") + std::string(100, 'x') + R"(#\#)",
       text},
      {LineBreaks::Unix, Text(R"(Zeile 1 \#1#Zeile 2#)") + std::string(100, 'x') + R"(#\#)",
       Text("Zeile 1 #1{LF}Zeile 2{LF}") + std::string(100, 'x') + Text("{LF}#")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.breaks == LineBreaks::Unix ? "Unix" : "CrLf");
    ASSERT_EQ(FindRefusedPair(text, c.breaks), RefusedPair{});
    ASSERT_EQ(KeltoTextSize(text, c.breaks), c.kelto.size());
    std::string buffer(MaxConvertedSize(text.size()), '~');
    const std::size_t kelto_size = WriteKeltoText(text, buffer.data(), c.breaks);
    EXPECT_EQ(buffer, c.kelto + std::string(buffer.size() - kelto_size, '~'));

    ASSERT_EQ(TextSize(c.kelto, c.breaks), c.back.size());
    buffer.assign(MaxConvertedSize(c.kelto.size()), '~');
    const std::size_t back_size = WriteText(c.kelto, buffer.data(), c.breaks);
    EXPECT_EQ(buffer, c.back + std::string(buffer.size() - back_size, '~'));
  }
  EXPECT_EQ(TextToKeltoText(text), cases[0].kelto);
  EXPECT_EQ(KeltoTextToText(cases[0].kelto), text);
  // A refused text has a size too: that of the unguarded steps.
  const std::string refused = Text(R"(a#b\¶\#)");
  EXPECT_EQ(KeltoTextSize(refused, LineBreaks::CrLf), JoinLines(EscapeMarkers(refused)).size());
}

}  // namespace
}  // namespace kelto
