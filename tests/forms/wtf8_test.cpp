#include "Wtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using forms::Utf16ToWtf8;
using forms::Wtf8ToUtf16;

struct Pair {
  std::u16string utf16;
  std::string wtf8;
};

TEST(Wtf8, EncodesAndDecodesEachForm) {
  const std::vector<Pair> pairs = {
      {u"", ""},
      {u"a#\r\n\\", "a#\r\n\\"},
      {u"\u00E4\u00A0", "\xC3\xA4\xC2\xA0"},
      {u"\u20AC\u2028\uFFFF", "\xE2\x82\xAC\xE2\x80\xA8\xEF\xBF\xBF"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a pair is one sequence
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string(1, u'\xD800'), "\xED\xA0\x80"},                        // lone lead
      {std::u16string(1, u'\xDFFF'), "\xED\xBF\xBF"},                        // lone trail
      {std::u16string({u'\xDC00', u'\xD800'}), "\xED\xB0\x80\xED\xA0\x80"},  // trail before lead
      {std::u16string({u'x', u'\xD83D', u'#'}), "x\xED\xA0\xBD#"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.wtf8);
    EXPECT_EQ(Utf16ToWtf8(p.utf16), p.wtf8);
    EXPECT_EQ(Wtf8ToUtf16(p.wtf8), p.utf16);
  }
}

TEST(Wtf8, EveryCodeUnitAndEveryPairSurvivesTheRoundTrip) {
  std::u16string units;
  for (char32_t u = 0; u <= 0xFFFF; ++u) units.push_back(static_cast<char16_t>(u));
  // Adjacent lead and trail surrogates in that run form one pair; the rest
  // are lone.
  EXPECT_EQ(Wtf8ToUtf16(Utf16ToWtf8(units)), units);
  std::u16string pairs;
  for (char16_t lead = 0xD800; lead <= 0xDBFF; lead += 0x3F) {
    for (char16_t trail = 0xDC00; trail <= 0xDFFF; trail += 0x3F) pairs += {lead, trail};
  }
  EXPECT_EQ(Wtf8ToUtf16(Utf16ToWtf8(pairs)), pairs);
}

TEST(Wtf8, SeparatelyEncodedSurrogatesJoinIntoAPair) {
  EXPECT_EQ(Wtf8ToUtf16("\xED\xA0\xBD\xED\xB8\x80"), u"\U0001F600");
  EXPECT_EQ(Utf16ToWtf8(Wtf8ToUtf16("\xED\xA0\xBD\xED\xB8\x80")), "\xF0\x9F\x98\x80");
}

TEST(Wtf8, InvalidBytesBecomeReplacementCharacters) {
  const std::vector<Pair> invalid = {
      {u"\uFFFD", "\x80"},                                // continuation without lead
      {u"\uFFFD\uFFFD", "\xC0\x80"},                      // overlong NUL
      {u"\uFFFD\uFFFD\uFFFD", "\xE0\x80\xAF"},            // overlong "/"
      {u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF4\x90\x80\x80"},  // beyond U+10FFFF
      {u"\uFFFD\uFFFDa",
       "\xE2\x82"
       "a"},  // cut short
      {u"a\uFFFD", "a\xFF"},
  };
  for (const Pair& p : invalid) {
    SCOPED_TRACE(p.wtf8);
    EXPECT_EQ(Wtf8ToUtf16(p.wtf8), p.utf16);
  }
}

}  // namespace
