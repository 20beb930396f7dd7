// The library against the naive model: every short text of a small
// alphabet, every position around the widths of the vector kernels, and
// random long texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kelto_kernels.h"
#include "kelto_notation.h"
#include "kelto_reference.h"
#include "kelto_text.h"

namespace kelto {
namespace {

using testing::Show;

constexpr LineBreaks kBothBreaks[] = {LineBreaks::CrLf, LineBreaks::Unix};

const char* Name(LineBreaks breaks) { return breaks == LineBreaks::Unix ? "Unix" : "CrLf"; }

// What the round trip gives back: the text itself, except that Unix line
// breaks turn every CR LF into LF.
std::string Normalized(const std::string& text, LineBreaks breaks) {
  return breaks == LineBreaks::Unix ? reference::ReplaceAll(text, "\r\n", "\n") : text;
}

// Every text of the alphabet up to max_length, in order of length.
template <typename Check>
void ForAllTexts(std::string_view alphabet, std::size_t max_length, Check check) {
  std::string text;
  std::vector<std::size_t> digits;
  for (std::size_t length = 0; length <= max_length; ++length) {
    digits.assign(length, 0);
    text.assign(length, alphabet[0]);
    for (;;) {
      check(text);
      if (::testing::Test::HasFatalFailure()) return;
      std::size_t i = 0;
      while (i < length && ++digits[i] == alphabet.size()) {
        digits[i] = 0;
        text[i] = alphabet[0];
        ++i;
      }
      if (i == length) break;
      text[i] = alphabet[digits[i]];
    }
  }
}

TEST(RoundTrip, EveryShortTextThatIsAcceptedComesBackExactly) {
  std::size_t accepted = 0;
  ForAllTexts("a#\\\r\n", 8, [&](const std::string& text) {
    for (const LineBreaks breaks : kBothBreaks) {
      const RefusedPair refused = FindRefusedPair(text, breaks);
      ASSERT_EQ(refused, reference::FindRefusedPair(text, breaks)) << Show(text) << Name(breaks);
      const std::string kelto = TextToKeltoText(text, breaks);
      if (refused.reason != Refusal::None) {
        ASSERT_EQ(kelto, text) << Show(text) << Name(breaks);
        continue;
      }
      ++accepted;
      ASSERT_EQ(kelto, reference::EncodeByReplaceAll(text, breaks)) << Show(text) << Name(breaks);
      ASSERT_EQ(KeltoTextToText(kelto, breaks), Normalized(text, breaks))
          << Show(text) << Name(breaks);
    }
    // Decoding any text at all, not only Kelto-Text, as the pass loop does.
    ASSERT_EQ(KeltoTextToText(text), reference::KeltoTextToText(text)) << Show(text);
    ASSERT_EQ(KeltoTextToText(text, LineBreaks::Unix),
              reference::KeltoTextToText(text, LineBreaks::Unix))
        << Show(text);
  });
  // Most texts with a backslash are refused; the property must still cover many.
  EXPECT_GT(accepted, 100000U);
}

// The kernels, called directly on an input and an output of exact size, so
// that the sanitizer build sees any read or write behind either.
struct Kernels {
  const char* name;
  detail::EncodeScan (*scan)(std::string_view, LineBreaks);
  std::size_t (*decoded_size)(std::string_view, LineBreaks);
  std::size_t (*encode)(std::string_view, char*, LineBreaks);
  detail::EncodeScan (*encode_guarded)(std::string_view, char*, LineBreaks);
  std::size_t (*decode)(std::string_view, char*, LineBreaks);
};

const std::vector<Kernels>& AllKernels() {
  static const std::vector<Kernels> all = {
    {"scalar", detail::scalar::ScanForEncode, detail::scalar::DecodedSize, detail::scalar::Encode,
     detail::scalar::EncodeGuarded, detail::scalar::Decode},
#if KELTO_HAVE_SSE2_KERNELS
    {"sse2", detail::sse2::ScanForEncode, detail::sse2::DecodedSize, detail::sse2::Encode,
     detail::sse2::EncodeGuarded, detail::sse2::Decode},
#endif
  };
  return all;
}

std::string Written(std::size_t size, const std::function<std::size_t(char*)>& write) {
  const auto buffer = std::make_unique<char[]>(size);
  const std::size_t written = write(buffer.get());
  EXPECT_EQ(written, size);
  return {buffer.get(), std::min(written, size)};
}

// Into a buffer of the largest size a result can have, that must be
// untouched behind the result.
std::string WrittenIntoLargest(std::size_t input_size,
                               const std::function<detail::EncodeScan(char*)>& write,
                               RefusedPair expected_refusal) {
  const std::size_t capacity = MaxConvertedSize(input_size);
  const auto buffer = std::make_unique<char[]>(capacity);
  std::fill_n(buffer.get(), capacity, '~');
  const detail::EncodeScan result = write(buffer.get());
  EXPECT_EQ(result.refused, expected_refusal);
  if (result.refused.reason != Refusal::None) return {};
  EXPECT_LE(result.size, capacity);
  const std::size_t size = std::min(result.size, capacity);
  EXPECT_EQ(std::string(buffer.get() + size, capacity - size), std::string(capacity - size, '~'))
      << "written behind the result";
  return {buffer.get(), size};
}

void CheckAgainstReference(const std::string& original) {
  SCOPED_TRACE(Show(original));
  const auto input_bytes = std::make_unique<char[]>(original.size());
  std::copy(original.begin(), original.end(), input_bytes.get());
  const std::string_view input(input_bytes.get(), original.size());

  for (const LineBreaks breaks : kBothBreaks) {
    SCOPED_TRACE(Name(breaks));
    const RefusedPair refused = reference::FindRefusedPair(original, breaks);
    const std::string encoded = reference::EncodeByReplaceAll(original, breaks);
    const std::string decoded = reference::KeltoTextToText(original, breaks);
    for (const Kernels& kernels : AllKernels()) {
      SCOPED_TRACE(kernels.name);
      const detail::EncodeScan scan = kernels.scan(input, breaks);
      EXPECT_EQ(scan.refused, refused);
      ASSERT_EQ(scan.size, encoded.size());
      EXPECT_EQ(Written(scan.size, [&](char* out) { return kernels.encode(input, out, breaks); }),
                encoded);
      const std::string guarded = WrittenIntoLargest(
          input.size(), [&](char* out) { return kernels.encode_guarded(input, out, breaks); },
          refused);
      if (refused.reason == Refusal::None) {
        EXPECT_EQ(guarded, encoded);
      }
      ASSERT_EQ(kernels.decoded_size(input, breaks), decoded.size());
      EXPECT_EQ(
          Written(decoded.size(), [&](char* out) { return kernels.decode(input, out, breaks); }),
          decoded);
    }
    EXPECT_EQ(WrittenIntoLargest(
                  input.size(),
                  [&](char* out) {
                    const TextScan scan = TextToKeltoTextInto(input, out, breaks);
                    return detail::EncodeScan{scan.refused, scan.kelto_text_size};
                  },
                  refused),
              refused.reason == Refusal::None ? encoded : "");
    EXPECT_EQ(FindRefusedPair(input, breaks), refused);
    EXPECT_EQ(TextToKeltoText(input, breaks), reference::TextToKeltoText(original, breaks));
    EXPECT_EQ(KeltoTextToText(input, breaks), decoded);
    if (refused.reason == Refusal::None) {
      EXPECT_EQ(KeltoTextToText(encoded, breaks), Normalized(original, breaks)) << "round trip";
    }
  }
  EXPECT_EQ(EscapeMarkers(input), reference::EscapeMarkers(original));
  EXPECT_EQ(JoinLines(input), reference::JoinLines(original));
  EXPECT_EQ(HasEscapedMarker(input), original.find("\\#") != std::string::npos);
  EXPECT_EQ(splitscount(input, "#"), reference::SplitsCount(original, "#"));
}

// Every piece at every position of fillers: short ones for the scalar
// loops, and lengths from the 96 bytes that the vector write loops keep in
// reserve on, so that each piece meets each 16 and 32 byte boundary and the
// hand-over to the scalar tail. The fillers are ordinary bytes, special
// bytes only (so that the loops take their dense ways, with a piece's pair
// across each boundary), and 32-byte blocks that are dense and sparse by
// turns.
TEST(Kernels, MatchTheModelAtEveryPositionAroundTheBlockBoundaries) {
  const std::string pieces[] = {"#",      "\r\n", "\n",    "\\",  "\\#",
                                "\\\r\n", "\\\n", "\\\\#", "\r#", "#\r\n"};
  const std::string half_dense = std::string(32, '#') + std::string(32, 'a');
  const std::string_view fillers[] = {"a", "#", half_dense};
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 40; ++length) lengths.push_back(length);
  for (std::size_t length = 96; length <= 132; ++length) lengths.push_back(length);
  for (const std::string_view filler : fillers) {
    for (const std::size_t length : lengths) {
      // Of the long lengths, the dense fillers take those that end the
      // vector loops one block apart.
      if (filler != "a" && length > 100 && length < 128) continue;
      std::string text;
      while (text.size() < length) text += filler;
      text.resize(length);
      for (const std::string& piece : pieces) {
        for (std::size_t at = 0; at + piece.size() <= length; ++at) {
          std::string changed = text;
          changed.replace(at, piece.size(), piece);
          CheckAgainstReference(changed);
          if (HasFailure()) return;
        }
      }
    }
  }
}

std::string RandomText(std::mt19937& random, std::size_t length, std::string_view alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(length, '\0');
  std::generate(text.begin(), text.end(), [&] { return alphabet[pick(random)]; });
  return text;
}

TEST(Kernels, MatchTheModelOnRandomTexts) {
  std::mt19937 random(20261218);
  // Dense: each byte special; sparse: mostly ordinary bytes, NUL and high bytes included.
  const std::string dense("a#\\\r\n", 5);
  constexpr char kOrdinary[] = "abcdefghijklmnopqrstuvwxyz  .,\0\xff\xc3\xa4";
  const std::string sparse = std::string(kOrdinary, sizeof kOrdinary - 1) + dense;
  std::uniform_int_distribution<std::size_t> short_length(0, 300);
  for (int i = 0; i < 3000 && !HasFailure(); ++i) {
    CheckAgainstReference(RandomText(random, short_length(random), i % 2 == 0 ? dense : sparse));
  }
  std::uniform_int_distribution<std::size_t> long_length(1000, 20000);
  for (int i = 0; i < 40 && !HasFailure(); ++i) {
    CheckAgainstReference(RandomText(random, long_length(random), i % 2 == 0 ? dense : sparse));
  }
}

// Long texts that are accepted by construction: a backslash is never
// followed by "#" or a line break.
TEST(RoundTrip, LongAcceptedTextsComeBackExactly) {
  std::mt19937 random(7);
  const std::string_view tokens[] = {"a",     "Zeile", " ",        "#",
                                     "\r\n",  "\r",    "\n",       "\\a",
                                     "\\\\x", "##",    "\xc3\xa4", std::string_view("\0", 1)};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(tokens) - 1);
  for (int i = 0; i < 200; ++i) {
    std::string text;
    const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 5000)(random);
    for (std::size_t t = 0; t < count; ++t) text += tokens[pick(random)];
    if (i % 3 == 0) text += '\\';
    for (const LineBreaks breaks : kBothBreaks) {
      ASSERT_EQ(FindRefusedPair(text, breaks), RefusedPair{}) << Name(breaks);
      const std::string kelto = TextToKeltoText(text, breaks);
      EXPECT_EQ(kelto.find("\r\n"), std::string::npos);
      ASSERT_EQ(KeltoTextToText(kelto, breaks), Normalized(text, breaks)) << Name(breaks);
    }
  }
}

}  // namespace
}  // namespace kelto
