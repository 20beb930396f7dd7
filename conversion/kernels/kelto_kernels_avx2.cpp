// The byte loops with AVX2: the SSE2 version's ways (kelto_kernels_sse2.cpp)
// with 32-byte vectors. The guard looks for a backslash 128 bytes at a time,
// the counting scans compare 32 bytes at a time, and the write loops take a
// block of 32 bytes in one vector, so that a block without special bytes is
// one load and one store, and so is each run of ordinary bytes in a block
// with some.
//
// Every function here is compiled for AVX2 (with BMI1 and POPCNT) by its own
// attribute; the library calls them only where the processor and the system
// have them.

#include "kelto_kernels.h"

#if KELTO_HAVE_AVX2_KERNELS

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

// This file is the AVX2 version; the portable one is kelto_kernels_scalar.cpp.
// NOLINTBEGIN(portability-simd-intrinsics)

#define KELTO_AVX2 __attribute__((target("avx2,bmi,popcnt")))

namespace kelto::detail {

namespace {

constexpr std::size_t kBlock = 32;
// The byte counters are 8 bits wide per lane; add them up before they wrap.
constexpr std::size_t kBlocksPerCount = 255;

KELTO_AVX2 __m256i Load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KELTO_AVX2 void Store(char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
KELTO_AVX2 __m256i Splat(char c) { return _mm256_set1_epi8(c); }
KELTO_AVX2 __m256i Equal(__m256i v, char c) { return _mm256_cmpeq_epi8(v, Splat(c)); }
KELTO_AVX2 unsigned Mask(__m256i v) { return static_cast<unsigned>(_mm256_movemask_epi8(v)); }
KELTO_AVX2 unsigned FirstBit(unsigned mask) { return static_cast<unsigned>(__builtin_ctz(mask)); }

// Sum of the 32 byte lanes. Each quarter's sum is at most 8 * 255, so 16
// bits hold it.
KELTO_AVX2 std::size_t SumBytes(__m256i counts) {
  const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  const __m128i halves =
      _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::size_t>(_mm_extract_epi16(halves, 0)) +
         static_cast<std::size_t>(_mm_extract_epi16(halves, 4));
}

// Full blocks from i on that leave the byte behind the last one inside the
// text, at most as many as the byte counters can take.
KELTO_AVX2 std::size_t BlocksToCount(std::size_t i, std::size_t n) {
  return i + kBlock < n ? std::min<std::size_t>(kBlocksPerCount, (n - 1 - i) / kBlock) : 0;
}

// Where in the 32 bytes at p a refused pair begins; reads p[0, 34).
template <LineBreaks kBreaks>
KELTO_AVX2 unsigned RefusedIn(const char* p) {
  const __m256i next = Load(p + 1);
  __m256i follows = _mm256_or_si256(Equal(next, kMarker),
                                    _mm256_and_si256(Equal(next, kCR), Equal(Load(p + 2), kLF)));
  if constexpr (kBreaks == LineBreaks::Unix) follows = _mm256_or_si256(follows, Equal(next, kLF));
  return Mask(_mm256_and_si256(Equal(Load(p), kEscape), follows));
}

// The guard: 128 bytes without a backslash are passed over with one test.
template <LineBreaks kBreaks>
KELTO_AVX2 RefusedPair FindRefusedPairAs(std::string_view text) {
  constexpr std::size_t kStep = 4 * kBlock;
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // While the two bytes behind the step lie inside the text.
  for (; n - i >= kStep + 2; i += kStep) {
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(Equal(Load(p + i), kEscape), Equal(Load(p + i + kBlock), kEscape)),
        _mm256_or_si256(Equal(Load(p + i + 2 * kBlock), kEscape),
                        Equal(Load(p + i + 3 * kBlock), kEscape)));
    if (_mm256_testz_si256(any, any) != 0) continue;
    for (std::size_t block = i; block < i + kStep; block += kBlock) {
      const unsigned refused = RefusedIn<kBreaks>(p + block);
      if (refused != 0) {
        const std::size_t at = block + FirstBit(refused);
        return {RefusalAt<kBreaks>(text, at), at};
      }
    }
  }
  // Every backslash before i has been judged with the two bytes behind it.
  const RefusedPair tail = kScalarKernels.For(kBreaks).find_refused_pair(text.substr(i));
  if (tail.reason == Refusal::None) return {};
  return {tail.reason, i + tail.offset};
}

// Each block also looks at the byte behind it, for the pairs. Where a run of
// blocks has backslashes, the guard looks at that run.
template <LineBreaks kBreaks>
KELTO_AVX2 EncodeScan ScanForEncodeAs(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  EncodeScan scan;
  std::size_t markers = 0;
  std::size_t pairs = 0;
  std::size_t i = 0;
  for (std::size_t blocks = BlocksToCount(i, n); blocks != 0; blocks = BlocksToCount(i, n)) {
    const std::size_t start = i;
    __m256i marker_counts = _mm256_setzero_si256();
    __m256i pair_counts = _mm256_setzero_si256();
    __m256i escapes = _mm256_setzero_si256();
    for (std::size_t block = 0; block < blocks; ++block, i += kBlock) {
      const __m256i here = Load(p + i);
      const __m256i next = Load(p + i + 1);
      marker_counts = _mm256_sub_epi8(marker_counts, Equal(here, kMarker));
      pair_counts =
          _mm256_sub_epi8(pair_counts, _mm256_and_si256(Equal(here, kCR), Equal(next, kLF)));
      escapes = _mm256_or_si256(escapes, Equal(here, kEscape));
    }
    markers += SumBytes(marker_counts);
    pairs += SumBytes(pair_counts);
    if (scan.refused.reason == Refusal::None && _mm256_testz_si256(escapes, escapes) == 0) {
      // With the two bytes behind the run, so that its last pair is whole.
      const RefusedPair refused =
          FindRefusedPairAs<kBreaks>(text.substr(start, std::min(i + 2, n) - start));
      if (refused.reason != Refusal::None) scan.refused = {refused.reason, start + refused.offset};
    }
  }
  const EncodeScan tail = kScalarKernels.For(kBreaks).scan_for_encode(text.substr(i));
  if (scan.refused.reason == Refusal::None && tail.refused.reason != Refusal::None) {
    scan.refused = {tail.refused.reason, i + tail.refused.offset};
  }
  scan.size = i + markers + tail.size - pairs;
  scan.markers = markers + tail.markers;
  return scan;
}

template <LineBreaks kBreaks>
KELTO_AVX2 std::size_t TextSizeAs(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t markers = 0;
  std::size_t escaped = 0;
  std::size_t pairs = 0;
  std::size_t i = 0;
  for (std::size_t blocks = BlocksToCount(i, n); blocks != 0; blocks = BlocksToCount(i, n)) {
    __m256i marker_counts = _mm256_setzero_si256();
    __m256i escaped_counts = _mm256_setzero_si256();
    __m256i pair_counts = _mm256_setzero_si256();
    for (std::size_t block = 0; block < blocks; ++block, i += kBlock) {
      const __m256i here = Load(p + i);
      const __m256i next = Load(p + i + 1);
      marker_counts = _mm256_sub_epi8(marker_counts, Equal(here, kMarker));
      escaped_counts = _mm256_sub_epi8(
          escaped_counts, _mm256_and_si256(Equal(here, kEscape), Equal(next, kMarker)));
      if constexpr (kBreaks == LineBreaks::Unix) {
        pair_counts =
            _mm256_sub_epi8(pair_counts, _mm256_and_si256(Equal(here, kCR), Equal(next, kLF)));
      }
    }
    markers += SumBytes(marker_counts);
    escaped += SumBytes(escaped_counts);
    pairs += SumBytes(pair_counts);
  }
  const std::size_t tail = kScalarKernels.For(kBreaks).text_size(text.substr(i));
  if constexpr (kBreaks == LineBreaks::CrLf) {
    return i + markers + tail - 2 * escaped;
  } else {
    return i - escaped - pairs + tail;
  }
}

// The write loops as in the SSE2 version, 64 bytes at a time: a block
// without special bytes is stored as it is; in a block with some, each run
// of ordinary bytes is stored as a whole block from its start, too long, and
// the special byte's replacement written over the excess. In prose most
// blocks of 64 bytes hold one line break, so that the loops' branches are
// easy to predict. While 3 blocks of input are left, every store lies inside
// the result.

constexpr unsigned kWide = 2 * kBlock;
constexpr std::ptrdiff_t kReserve = 3 * std::ptrdiff_t{kWide};

KELTO_AVX2 std::uint64_t WideMask(__m256i low, __m256i high) {
  return Mask(low) | (std::uint64_t{Mask(high)} << kBlock);
}
KELTO_AVX2 unsigned FirstBit(std::uint64_t mask) {
  return static_cast<unsigned>(__builtin_ctzll(mask));
}
KELTO_AVX2 unsigned CountBits(std::uint64_t mask) {
  return static_cast<unsigned>(__builtin_popcountll(mask));
}
KELTO_AVX2 void CopyWide(char* to, const char* from) {
  Store(to, Load(from));
  Store(to + kBlock, Load(from + kBlock));
}

// c, or replacement where choose is set, without a branch.
KELTO_AVX2 char ChooseByte(bool choose, char replacement, char c) {
  const auto mask = static_cast<unsigned char>(-static_cast<int>(choose));
  return static_cast<char>((static_cast<unsigned char>(replacement) & mask) |
                           (static_cast<unsigned char>(c) & static_cast<unsigned char>(~mask)));
}

// Above this many special bytes a block goes through the dense loop.
constexpr unsigned kDenseBlock = 24;
constexpr unsigned kDensePart = 8;

// With kGuarded, a block that holds a backslash is tested for refused pairs
// as a whole before it is written; each byte of the input lies in one block.
template <LineBreaks kBreaks, bool kGuarded>
KELTO_AVX2 GuardedWrite WriteKeltoTextAs(std::string_view text, char* out) {
  const char* in = text.data();
  const char* const end = in + text.size();
  char* o = out;
  while (end - in >= kReserve) {
    const __m256i low = Load(in);
    const __m256i high = Load(in + kBlock);
    if constexpr (kGuarded) {
      const __m256i escapes = _mm256_or_si256(Equal(low, kEscape), Equal(high, kEscape));
      if (_mm256_testz_si256(escapes, escapes) == 0) {
        const std::uint64_t refused =
            RefusedIn<kBreaks>(in) | (std::uint64_t{RefusedIn<kBreaks>(in + kBlock)} << kBlock);
        if (refused != 0) {
          const auto at = static_cast<std::size_t>(in - text.data()) + FirstBit(refused);
          return {{RefusalAt<kBreaks>(text, at), at}, 0};
        }
      }
    }
    std::uint64_t mask = WideMask(_mm256_or_si256(Equal(low, kMarker), Equal(low, kCR)),
                                  _mm256_or_si256(Equal(high, kMarker), Equal(high, kCR)));
    if constexpr (kBreaks == LineBreaks::Unix) {
      // Every LF, but not the LF of a CR LF pair: that goes with its CR.
      const std::uint64_t crs = WideMask(Equal(low, kCR), Equal(high, kCR));
      mask |= WideMask(Equal(low, kLF), Equal(high, kLF)) & ~(crs << 1U);
    }
    if (mask == 0) {
      Store(o, low);
      Store(o + kBlock, high);
      in += kWide;
      o += kWide;
      continue;
    }
    if (CountBits(mask) > kDenseBlock) {
      // A pair that begins at the last byte takes the first of the next block.
      bool second = false;
      for (unsigned part = 0; part < kWide; part += kDensePart) {
        second = EncodeBytes<kBreaks>(in + part, kDensePart, o, second);
      }
      in += kWide + static_cast<unsigned>(second);
      continue;
    }
    unsigned run = 0;  // start of the current run of ordinary bytes
    for (; mask != 0; mask &= mask - 1) {
      const unsigned at = FirstBit(mask);
      CopyWide(o, in + run);
      o += at - run;
      const char c = in[at];
      const bool marker = c == kMarker;
      const bool pair = PairAt(in + at) == PairCode(kCR, kLF);
      if constexpr (kBreaks == LineBreaks::CrLf) {
        static constexpr std::uint32_t kReplacement[] = {
            PairCode(kCR, kMarker), PairCode(kMarker, kMarker), PairCode(kEscape, kMarker),
            PairCode(kEscape, kMarker)};
        StorePair(o, kReplacement[2 * static_cast<unsigned>(marker) + static_cast<unsigned>(pair)]);
      } else {
        const bool line_break = pair | (c == kLF);
        StorePair(
            o, PairCode(ChooseByte(marker, kEscape, ChooseByte(line_break, kMarker, c)), kMarker));
      }
      o += 1 + static_cast<unsigned>(marker);
      run = at + 1 + static_cast<unsigned>(pair);
    }
    if (run < kWide) {
      CopyWide(o, in + run);
      o += kWide - run;
      in += kWide;
    } else {
      in += run;
    }
  }
  const auto done = static_cast<std::size_t>(in - text.data());
  const auto head = static_cast<std::size_t>(o - out);
  const std::string_view rest = text.substr(done);
  if constexpr (kGuarded) {
    const GuardedWrite tail = kScalarKernels.For(kBreaks).write_kelto_text_guarded(rest, o);
    if (tail.refused.reason != Refusal::None) {
      return {{tail.refused.reason, done + tail.refused.offset}, 0};
    }
    return {{}, head + tail.size};
  } else {
    return {{}, head + kScalarKernels.For(kBreaks).write_kelto_text(rest, o)};
  }
}

template <LineBreaks kBreaks>
KELTO_AVX2 std::size_t WriteKeltoTextUnguarded(std::string_view text, char* out) {
  return WriteKeltoTextAs<kBreaks, false>(text, out).size;
}

template <LineBreaks kBreaks>
KELTO_AVX2 std::size_t WriteTextAs(std::string_view text, char* out) {
  const char* in = text.data();
  const char* const end = in + text.size();
  char* o = out;
  while (end - in >= kReserve) {
    const __m256i low = Load(in);
    const __m256i high = Load(in + kBlock);
    // Every "#" and "\", but not the "#" of an escaped marker: that goes with
    // its backslash.
    const std::uint64_t markers = WideMask(Equal(low, kMarker), Equal(high, kMarker));
    const std::uint64_t escapes = WideMask(Equal(low, kEscape), Equal(high, kEscape));
    std::uint64_t mask = escapes | (markers & ~(escapes << 1U));
    if constexpr (kBreaks == LineBreaks::Unix) mask |= WideMask(Equal(low, kCR), Equal(high, kCR));
    if (mask == 0) {
      Store(o, low);
      Store(o + kBlock, high);
      in += kWide;
      o += kWide;
      continue;
    }
    if constexpr (kBreaks == LineBreaks::CrLf) {
      // Markers alone, as in most blocks of Kelto-Text: each becomes CR LF,
      // without a look at its neighbours.
      if (escapes == 0 && CountBits(mask) <= kDenseBlock) {
        unsigned run = 0;
        for (; mask != 0; mask &= mask - 1) {
          const unsigned at = FirstBit(mask);
          CopyWide(o, in + run);
          o += at - run;
          StorePair(o, PairCode(kCR, kLF));
          o += 2;
          run = at + 1;
        }
        CopyWide(o, in + run);
        o += kWide - run;
        in += kWide;
        continue;
      }
    }
    if (CountBits(mask) > kDenseBlock) {
      bool second = false;
      for (unsigned part = 0; part < kWide; part += kDensePart) {
        second = DecodeBytes<kBreaks>(in + part, kDensePart, o, second);
      }
      in += kWide + static_cast<unsigned>(second);
      continue;
    }
    unsigned run = 0;
    for (; mask != 0; mask &= mask - 1) {
      const unsigned at = FirstBit(mask);
      CopyWide(o, in + run);
      o += at - run;
      const char c = in[at];
      const char next = in[at + 1];
      const bool marker = c == kMarker;
      const bool pair = ((c == kEscape) & (next == kMarker)) |
                        ((kBreaks == LineBreaks::Unix) & (c == kCR) & (next == kLF));
      if constexpr (kBreaks == LineBreaks::CrLf) {
        static constexpr std::uint32_t kReplacement[] = {
            PairCode(kEscape, kLF), PairCode(kMarker, kLF), PairCode(kCR, kLF), PairCode(kCR, kLF)};
        StorePair(o, kReplacement[2 * static_cast<unsigned>(marker) + static_cast<unsigned>(pair)]);
        o += 1 + static_cast<unsigned>(marker);
      } else {
        o[0] = ChooseByte(marker, kLF, ChooseByte(pair, next, c));
        o += 1;
      }
      run = at + 1 + static_cast<unsigned>(pair);
    }
    if (run < kWide) {
      CopyWide(o, in + run);
      o += kWide - run;
      in += kWide;
    } else {
      in += run;
    }
  }
  const auto head = static_cast<std::size_t>(o - out);
  return head + kScalarKernels.For(kBreaks).write_text(
                    std::string_view(in, static_cast<std::size_t>(end - in)), o);
}

template <LineBreaks kBreaks>
constexpr KernelsFor kLoops = {
    &FindRefusedPairAs<kBreaks>,      &ScanForEncodeAs<kBreaks>, &WriteKeltoTextUnguarded<kBreaks>,
    &WriteKeltoTextAs<kBreaks, true>, &TextSizeAs<kBreaks>,      &WriteTextAs<kBreaks>};

}  // namespace

constinit const Kernels kAvx2Kernels = {
    "avx2", Isa::Avx2, {kLoops<LineBreaks::CrLf>, kLoops<LineBreaks::Unix>}};

}  // namespace kelto::detail

// NOLINTEND(portability-simd-intrinsics)

#undef KELTO_AVX2

#endif  // KELTO_HAVE_AVX2_KERNELS
