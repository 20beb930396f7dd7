#include "Wtf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using forms::DecodesTo;
using forms::Utf16ToWtf8;
using forms::Wtf8ToUtf16;

// The codecs one character at a time, as plainly as possible: the oracle
// for the block-wise versions.
std::string NaiveWtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
    }
    forms::AppendUtf8(out, cp);
  }
  return out;
}

std::u16string NaiveUtf16(const std::string& bytes) {
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[i + k]); };
    std::size_t length = 1;
    std::uint32_t cp = b(0);
    if (b(0) >= 0x80) {
      length = b(0) >= 0xF0 && b(0) <= 0xF4   ? 4
               : b(0) >= 0xE0 && b(0) <= 0xEF ? 3
               : b(0) >= 0xC2 && b(0) <= 0xDF ? 2
                                              : 0;
      bool valid = length != 0 && i + length <= bytes.size();
      cp = length == 4 ? b(0) & 7u : length == 3 ? b(0) & 15u : b(0) & 31u;
      for (std::size_t k = 1; valid && k < length; ++k) {
        valid = (b(k) & 0xC0) == 0x80;
        cp = (cp << 6) | (b(k) & 0x3Fu);
      }
      const std::uint32_t min = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
      if (!valid || cp < min || cp > 0x10FFFF) length = 1, cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

// Mostly ASCII, as texts are, with every other kind of unit mixed in at
// random places, so that blocks end inside and around them.
std::u16string RandomUnits(std::mt19937& random, std::size_t size) {
  const std::u16string others = {u'\u00E4', u'\u00DF', u'\u0800', u'\u20AC', u'\u2028',
                                 u'\uFFFF', u'\xD83D', u'\xDE00', u'\xDBFF', u'\xDC00'};
  std::u16string text;
  while (text.size() < size) {
    const std::uint32_t pick = random() % 16;
    if (pick < 10) {
      text += static_cast<char16_t>(random() % 0x80);
    } else if (pick < 12) {
      text += u"\U0001F600";
    } else {
      text += others[random() % others.size()];
    }
  }
  return text;
}

TEST(Wtf8, BlockWiseCodecsAgreeWithTheNaiveOnes) {
  std::mt19937 random(7);
  for (std::size_t size = 0; size < 300; ++size) {
    const std::u16string units = RandomUnits(random, size);
    const std::string bytes = NaiveWtf8(units);
    ASSERT_EQ(Utf16ToWtf8(units), bytes) << size;
    ASSERT_EQ(Wtf8ToUtf16(bytes), NaiveUtf16(bytes)) << size;
    // Any bytes at all, invalid sequences included.
    std::string noise = bytes;
    for (char& c : noise) {
      if (random() % 8 == 0) c = static_cast<char>(random());
    }
    ASSERT_EQ(Wtf8ToUtf16(noise), NaiveUtf16(noise)) << size;
    ASSERT_TRUE(DecodesTo(noise, NaiveUtf16(noise))) << size;
    // Appended in pieces, onto what Out holds, without growing reserved room.
    const std::u16string decoded = NaiveUtf16(noise);
    std::u16string appended = u"vorne";
    appended.reserve(5 + noise.size());
    const char16_t* const block = appended.data();
    forms::AppendUtf16(noise, appended);
    ASSERT_EQ(appended, u"vorne" + decoded) << size;
    ASSERT_EQ(appended.data(), block) << size;
    ASSERT_GE(forms::LineBreaksAtMost(noise),
              static_cast<std::size_t>(std::count_if(decoded.begin(), decoded.end(),
                                                     [](char16_t c) {
                                                       return c == u'\r' || c == u'\n' ||
                                                              c == u'\u2028' || c == u'\u2029';
                                                     })))
        << size;
    // Exactly its CR, LF and 0xE2 bytes, which it counts in blocks.
    ASSERT_EQ(forms::LineBreaksAtMost(noise),
              static_cast<std::size_t>(
                  std::count_if(noise.begin(), noise.end(),
                                [](char c) { return c == '\r' || c == '\n' || c == '\xE2'; })))
        << size;
  }
}

// The codecs take blocks of 8 and 16 units and of 16 bytes: each kind of
// unit (lone surrogates among them) and each kind of byte sequence (invalid
// and cut short ones among them) at every place of texts up to five blocks
// long, amid ASCII and amid other characters.
TEST(Wtf8, EveryKindAtEveryPlaceOfTheBlocks) {
  const std::vector<std::u16string> units = {u"\x7F",
                                             u"\x80",
                                             u"\xFF",
                                             u"\u07FF",
                                             u"\u0800",
                                             u"\u2028",
                                             u"\uD7FF",
                                             u"\xD800",
                                             u"\xDBFF",
                                             u"\xDC00",
                                             u"\xDFFF",
                                             u"\U0001F600",
                                             u"\uE000",
                                             u"\uFFFF",
                                             u"\xFF80",
                                             u"\x0100",
                                             std::u16string(1, u'\0'),
                                             u"\xDE00\xD83D",
                                             u"\xD83D\xD83D\xDE00"};
  const std::vector<std::u16string> fillers = {u"a", u"\u00E4", u"\u20AC"};
  for (const std::u16string& filler : fillers) {
    for (const std::u16string& unit : units) {
      for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
          std::u16string text;
          for (std::size_t i = 0; i < size; ++i) text += filler;
          text.insert(at, unit);
          const std::string bytes = NaiveWtf8(text);
          SCOPED_TRACE(testing::Message() << "size " << size << ", at " << at);
          ASSERT_EQ(Utf16ToWtf8(text), bytes);
          ASSERT_EQ(Wtf8ToUtf16(bytes), NaiveUtf16(bytes));
        }
      }
    }
  }
  const std::vector<std::string> sequences = {"\x7F",
                                              "\x80",
                                              "\xBF",
                                              "\xC0\x80",
                                              "\xC1\xBF",
                                              "\xC2\x80",
                                              "\xDF\xBF",
                                              "\xE0\xA0\x80",
                                              "\xE0\x80\xAF",
                                              "\xED\xA0\x80",
                                              "\xED\xBF\xBF",
                                              "\xEF\xBF\xBF",
                                              "\xF0\x90\x80\x80",
                                              "\xF4\x8F\xBF\xBF",
                                              "\xF4\x90\x80\x80",
                                              "\xF5",
                                              "\xFF",
                                              "\xE2\x82",
                                              "\xF0\x9F\x98",
                                              "\xED\xA0\xBD\xED\xB8\x80",
                                              std::string(1, '\0')};
  const std::vector<std::string> byte_fillers = {"a", "\xC3\xA4"};
  for (const std::string& filler : byte_fillers) {
    for (const std::string& sequence : sequences) {
      for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
          std::string bytes;
          for (std::size_t i = 0; i < size; ++i) bytes += i == at ? sequence + filler : filler;
          if (at == size) bytes += sequence;
          SCOPED_TRACE(testing::Message() << "size " << size << ", at " << at);
          const std::u16string units16 = NaiveUtf16(bytes);
          ASSERT_EQ(Wtf8ToUtf16(bytes), units16);
          ASSERT_TRUE(DecodesTo(bytes, units16));
        }
      }
    }
  }
}

// The comparison decodes in pieces of a few KiB; a sequence across the end
// of a piece must compare as in one piece.
TEST(Wtf8, DecodesToComparesAcrossPieces) {
  const std::vector<std::string> sequences = {
      "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80",
      "\xE2\x82", "\xFF",         "\x80\x80"};
  for (std::size_t before = 4090; before <= 4100; ++before) {
    for (const std::string& sequence : sequences) {
      const std::string bytes = std::string(before, 'a') + sequence + std::string(5000, 'b');
      const std::u16string units = NaiveUtf16(bytes);
      SCOPED_TRACE(testing::Message() << before << " " << testing::PrintToString(sequence));
      EXPECT_TRUE(DecodesTo(bytes, units));
      std::u16string appended;
      forms::AppendUtf16(bytes, appended);
      EXPECT_EQ(appended, units);
      std::u16string changed = units;
      changed[before] ^= 1;
      EXPECT_FALSE(DecodesTo(bytes, changed));
      EXPECT_FALSE(DecodesTo(bytes, units.substr(0, units.size() - 1)));
      EXPECT_FALSE(DecodesTo(bytes, units + u'b'));
    }
  }
  EXPECT_TRUE(DecodesTo("", u""));
  EXPECT_FALSE(DecodesTo("", u"a"));
}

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
