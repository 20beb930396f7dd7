// The library against the naive model: every short text of a small
// alphabet, every position around the widths of the vector kernels, and
// random long texts. The kernels' tests run once for each version that the
// build has (Versions/*/scalar, .../sse2, and on x86-64 .../avx2), and are
// skipped where the processor lacks a version's instructions.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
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

// Into a buffer of exact size, so that the sanitizer build sees any write
// behind it.
std::string Written(std::size_t size, const std::function<std::size_t(char*)>& write) {
  const auto buffer = std::make_unique<char[]>(size);
  const std::size_t written = write(buffer.get());
  EXPECT_EQ(written, size);
  return {buffer.get(), std::min(written, size)};
}

// The conversions for either kind of line breaks: the window's own for CrLf,
// the buffer functions for Unix.
std::string ToKeltoText(std::string_view text, LineBreaks breaks) {
  if (breaks == LineBreaks::CrLf) return TextToKeltoText(text);
  if (FindRefusedPair(text, breaks).reason != Refusal::None) return std::string(text);
  return Written(KeltoTextSize(text, breaks),
                 [&](char* out) { return WriteKeltoText(text, out, breaks); });
}

std::string ToText(std::string_view kelto_text, LineBreaks breaks) {
  if (breaks == LineBreaks::CrLf) return KeltoTextToText(kelto_text);
  return Written(TextSize(kelto_text, breaks),
                 [&](char* out) { return WriteText(kelto_text, out, breaks); });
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
      const std::string kelto = ToKeltoText(text, breaks);
      if (refused.reason != Refusal::None) {
        ASSERT_EQ(kelto, text) << Show(text) << Name(breaks);
        continue;
      }
      ++accepted;
      ASSERT_EQ(kelto, reference::EncodeByReplaceAll(text, breaks)) << Show(text) << Name(breaks);
      ASSERT_EQ(ToText(kelto, breaks), Normalized(text, breaks)) << Show(text) << Name(breaks);
    }
    // Decoding any text at all, not only Kelto-Text, as the pass loop does.
    ASSERT_EQ(KeltoTextToText(text), reference::KeltoTextToText(text)) << Show(text);
    ASSERT_EQ(ToText(text, LineBreaks::Unix), reference::KeltoTextToText(text, LineBreaks::Unix))
        << Show(text);
  });
  // Most texts with a backslash are refused; the property must still cover many.
  EXPECT_GT(accepted, 100000U);
}

// The join in place, on every text of line break bytes up to 11 bytes: each
// way that CRs and LFs can follow one another at both ends and in between.
TEST(JoinLines, InPlaceMatchesTheModelOnEveryShortText) {
  ForAllTexts("a\r\n", 11, [](const std::string& text) {
    ASSERT_EQ(JoinLines(std::string(text)), reference::JoinLines(text)) << Show(text);
  });
}

// Into a buffer of the largest size a result can have, that must be
// untouched behind the result.
std::string WrittenIntoLargest(std::size_t input_size,
                               const std::function<std::size_t(char*)>& write) {
  const std::size_t capacity = MaxConvertedSize(input_size);
  const auto buffer = std::make_unique<char[]>(capacity);
  std::fill_n(buffer.get(), capacity, '~');
  const std::size_t size = write(buffer.get());
  EXPECT_LE(size, capacity);
  const std::size_t kept = std::min(size, capacity);
  EXPECT_EQ(std::string(buffer.get() + kept, capacity - kept), std::string(capacity - kept, '~'))
      << "written behind the result";
  return {buffer.get(), kept};
}

// The guarded write into a buffer of the largest size a result can have:
// the whole result when the text is accepted, the first refused pair when
// it is not, and never a byte written behind the length of the whole result.
void CheckGuardedWrite(const detail::KernelsFor& kernels, std::string_view input,
                       const std::string& encoded, RefusedPair refused) {
  const std::size_t capacity = MaxConvertedSize(input.size());
  const auto buffer = std::make_unique<char[]>(capacity);
  std::fill_n(buffer.get(), capacity, '~');
  const GuardedWrite written = kernels.write_kelto_text_guarded(input, buffer.get());
  const std::size_t whole = std::min(encoded.size(), capacity);
  EXPECT_EQ(std::string(buffer.get() + whole, capacity - whole), std::string(capacity - whole, '~'))
      << "written behind the result";
  if (refused.reason != Refusal::None) {
    EXPECT_EQ(written, (GuardedWrite{refused, 0}));
    return;
  }
  EXPECT_EQ(written, (GuardedWrite{{}, encoded.size()}));
  EXPECT_EQ(std::string(buffer.get(), whole), encoded);
  // Into a buffer of the exact size, for the sanitizers.
  EXPECT_EQ(Written(encoded.size(),
                    [&](char* out) { return kernels.write_kelto_text_guarded(input, out).size; }),
            encoded);
}

// One version's loops against the model, and the public functions in the
// test of the version that they use.
void CheckAgainstReference(const std::string& original, const detail::Kernels& version) {
  SCOPED_TRACE(Show(original));
  SCOPED_TRACE(version.name);
  const auto input_bytes = std::make_unique<char[]>(original.size());
  std::copy(original.begin(), original.end(), input_bytes.get());
  const std::string_view input(input_bytes.get(), original.size());

  for (const LineBreaks breaks : kBothBreaks) {
    SCOPED_TRACE(Name(breaks));
    const RefusedPair refused = reference::FindRefusedPair(original, breaks);
    const std::string encoded = reference::EncodeByReplaceAll(original, breaks);
    const std::string decoded = reference::KeltoTextToText(original, breaks);
    const detail::KernelsFor& kernels = version.For(breaks);
    EXPECT_EQ(kernels.find_refused_pair(input), refused);
    const detail::EncodeScan scan = kernels.scan_for_encode(input);
    EXPECT_EQ(scan.refused, refused);
    ASSERT_EQ(scan.size, encoded.size());
    EXPECT_EQ(scan.markers,
              static_cast<std::size_t>(std::count(original.begin(), original.end(), '#')));
    EXPECT_EQ(
        Written(encoded.size(), [&](char* out) { return kernels.write_kelto_text(input, out); }),
        encoded);
    EXPECT_EQ(WrittenIntoLargest(input.size(),
                                 [&](char* out) { return kernels.write_kelto_text(input, out); }),
              encoded);
    CheckGuardedWrite(kernels, input, encoded, refused);
    ASSERT_EQ(kernels.text_size(input), decoded.size());
    EXPECT_EQ(Written(decoded.size(), [&](char* out) { return kernels.write_text(input, out); }),
              decoded);
    EXPECT_EQ(
        WrittenIntoLargest(input.size(), [&](char* out) { return kernels.write_text(input, out); }),
        decoded);
    // The public functions use the version that this processor runs best,
    // and are checked in that version's test.
    if (&version != &detail::FastKernels()) continue;
    EXPECT_EQ(FindRefusedPair(input, breaks), refused);
    EXPECT_EQ(KeltoTextSize(input, breaks), encoded.size());
    EXPECT_EQ(TextSize(input, breaks), decoded.size());
    if (refused.reason == Refusal::None) {
      EXPECT_EQ(ToText(encoded, breaks), Normalized(original, breaks)) << "round trip";
    }
  }
  if (&version != &detail::FastKernels()) return;
  EXPECT_EQ(TextToKeltoText(input), reference::TextToKeltoText(original));
  EXPECT_EQ(KeltoTextToText(input), reference::KeltoTextToText(original));
  EXPECT_EQ(EscapeMarkers(input), reference::EscapeMarkers(original));
  const std::optional<std::string> escaped = EscapeMarkersUnlessRefused(input);
  if (reference::FindRefusedPair(original).reason == Refusal::None) {
    EXPECT_EQ(escaped, reference::EscapeMarkers(original));
  } else {
    EXPECT_EQ(escaped, std::nullopt);
  }
  EXPECT_EQ(JoinLines(input), reference::JoinLines(original));
  EXPECT_EQ(JoinLines(std::string(input)), reference::JoinLines(original)) << "in place";
  EXPECT_EQ(HasEscapedMarker(input), original.find("\\#") != std::string::npos);
  EXPECT_EQ(splitscount(input, "#"), reference::SplitsCount(original, "#"));
}

// Each version of the kernels that the build has, skipped where the
// processor cannot run it.
class EachVersion : public ::testing::TestWithParam<const detail::Kernels*> {
 protected:
  void SetUp() override {
    if (!detail::Runs(Version())) {
      GTEST_SKIP() << "this processor lacks the instructions of the " << Version().name
                   << " kernels";
    }
  }
  const detail::Kernels& Version() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Versions, EachVersion, ::testing::ValuesIn(detail::kAllKernels),
                         [](const ::testing::TestParamInfo<const detail::Kernels*>& version) {
                           return std::string(version.param->name);
                         });

// Checked in pieces that overlap by kLongestRefusedPair - 1 bytes, as a text
// read piece by piece is, a text gives the pair that it gives as a whole.
TEST(Guard, InOverlappingPiecesFindsTheFirstPairOfTheWholeText) {
  constexpr std::size_t kOverlap = kLongestRefusedPair - 1;
  ForAllTexts("a#\\\r\n", 7, [&](const std::string& text) {
    for (const LineBreaks breaks : kBothBreaks) {
      const RefusedPair whole = FindRefusedPair(text, breaks);
      for (std::size_t piece = kOverlap + 1; piece <= 5; ++piece) {
        RefusedPair found;
        for (std::size_t begin = 0; begin < text.size(); begin += piece - kOverlap) {
          const RefusedPair in_piece =
              FindRefusedPair(std::string_view(text).substr(begin, piece), breaks);
          if (in_piece.reason != Refusal::None) {
            found = {in_piece.reason, begin + in_piece.offset};
            break;
          }
          if (begin + piece >= text.size()) break;
        }
        ASSERT_EQ(found, whole) << Show(text) << Name(breaks) << " in pieces of " << piece;
      }
    }
  });
}

// A piece of a text written with the bytes behind it: refused where a pair
// of the whole text begins in the piece, also one that ends behind it, and
// written whole otherwise.
TEST(GuardedWrite, APieceCountsThePairsThatBeginInIt) {
  ForAllTexts("a#\\\r\n", 6, [&](const std::string& text) {
    for (const LineBreaks breaks : kBothBreaks) {
      const RefusedPair whole = reference::FindRefusedPair(text, breaks);
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const std::string_view piece = std::string_view(text).substr(0, cut);
        const std::string_view behind = std::string_view(text).substr(cut);
        const std::size_t size = KeltoTextSize(piece, breaks);
        const auto out = std::make_unique<char[]>(size);
        const GuardedWrite written = WriteKeltoTextGuarded(piece, out.get(), breaks, behind);
        if (whole.reason != Refusal::None && whole.offset < cut) {
          ASSERT_EQ(written, (GuardedWrite{whole, 0})) << Show(text) << Name(breaks) << cut;
        } else {
          ASSERT_EQ(written, (GuardedWrite{{}, size})) << Show(text) << Name(breaks) << cut;
          ASSERT_EQ(std::string(out.get(), size), reference::EncodeByReplaceAll(piece, breaks));
        }
      }
    }
  });
}

// The versions in the order of what they need, the portable one first, and
// the choice: the last version that the processor runs.
TEST(KernelChoice, TakesTheLastVersionThatTheProcessorRuns) {
  ASSERT_EQ(detail::kAllKernels[0], &detail::kScalarKernels);
  EXPECT_EQ(detail::kScalarKernels.needs, detail::Isa::Portable);
  const auto* const unordered = std::adjacent_find(
      std::begin(detail::kAllKernels), std::end(detail::kAllKernels),
      [](const detail::Kernels* a, const detail::Kernels* b) { return a->needs >= b->needs; });
  EXPECT_EQ(unordered, std::end(detail::kAllKernels));
  EXPECT_EQ(&detail::BestKernels(detail::Isa::Portable), &detail::kScalarKernels);
#if KELTO_HAVE_X86_KERNELS
  EXPECT_EQ(&detail::BestKernels(detail::Isa::Sse2), &detail::kSse2Kernels);
#endif
#if KELTO_HAVE_AVX2_KERNELS
  EXPECT_EQ(&detail::BestKernels(detail::Isa::Avx2), &detail::kAvx2Kernels);
#elif KELTO_HAVE_X86_KERNELS
  EXPECT_EQ(&detail::BestKernels(detail::Isa::Avx2), &detail::kSse2Kernels);
#endif
#if defined(__x86_64__)
  EXPECT_GE(detail::ProcessorIsa(), detail::Isa::Sse2) << "every x86-64 processor has SSE2";
#endif
  EXPECT_EQ(&detail::FastKernels(), &detail::BestKernels(detail::ProcessorIsa()));
  EXPECT_TRUE(detail::Runs(detail::FastKernels()));
}

// The test run registers a test for each version by name (CMakeLists.txt);
// a version that it does not know would never run.
TEST(KernelChoice, TheTestRunKnowsEveryVersion) {
  std::ostringstream names;
  for (const detail::Kernels* kernels : detail::kAllKernels) {
    names << (kernels == detail::kAllKernels[0] ? "" : ",") << kernels->name;
  }
  EXPECT_EQ(names.str(), KELTO_KERNEL_VERSIONS);
}

// Every piece at every position of fillers: short ones for the scalar
// loops, and lengths from the 96 bytes that the vector write loops keep in
// reserve on, so that each piece meets each 16 and 32 byte boundary and the
// hand-over to the scalar tail. The fillers are ordinary bytes, special
// bytes only (so that the loops take their dense ways, with a piece's pair
// across each boundary), and 32-byte blocks that are dense and sparse by
// turns.
TEST_P(EachVersion, MatchTheModelAtEveryPositionAroundTheBlockBoundaries) {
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
          CheckAgainstReference(changed, Version());
          if (HasFailure()) return;
        }
      }
    }
  }
}

// The vector scan counts in runs of 255 blocks of 16 bytes and hands a run
// with a backslash to the guard: a refused pair across the end of a run,
// behind a backslash that is no pair, must still be found.
TEST_P(EachVersion, FindTheRefusedPairAcrossTheRunsOfTheScan) {
  constexpr std::size_t kRun = std::size_t{255} * 16;
  const std::string pieces[] = {"\\#", "\\\r\n", "\\\n"};
  for (const std::string& piece : pieces) {
    for (std::size_t at = kRun - 4; at <= kRun + 2; ++at) {
      std::string text(kRun + 100, 'a');
      text[kRun / 2] = '\\';
      text.replace(at, piece.size(), piece);
      CheckAgainstReference(text, Version());
      if (HasFailure()) return;
    }
  }
}

std::string RandomText(std::mt19937& random, std::size_t length, std::string_view alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(length, '\0');
  std::generate(text.begin(), text.end(), [&] { return alphabet[pick(random)]; });
  return text;
}

TEST_P(EachVersion, MatchTheModelOnRandomTexts) {
  std::mt19937 random(20261218);
  // Dense: each byte special; sparse: mostly ordinary bytes, NUL and high bytes included.
  const std::string dense("a#\\\r\n", 5);
  constexpr char kOrdinary[] = "abcdefghijklmnopqrstuvwxyz  .,\0\xff\xc3\xa4";
  const std::string sparse = std::string(kOrdinary, sizeof kOrdinary - 1) + dense;
  std::uniform_int_distribution<std::size_t> short_length(0, 300);
  for (int i = 0; i < 3000 && !HasFailure(); ++i) {
    CheckAgainstReference(RandomText(random, short_length(random), i % 2 == 0 ? dense : sparse),
                          Version());
  }
  std::uniform_int_distribution<std::size_t> long_length(1000, 20000);
  for (int i = 0; i < 40 && !HasFailure(); ++i) {
    CheckAgainstReference(RandomText(random, long_length(random), i % 2 == 0 ? dense : sparse),
                          Version());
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
      const std::string kelto = ToKeltoText(text, breaks);
      EXPECT_EQ(kelto.find("\r\n"), std::string::npos);
      ASSERT_EQ(ToText(kelto, breaks), Normalized(text, breaks)) << Name(breaks);
    }
  }
}

}  // namespace
}  // namespace kelto
