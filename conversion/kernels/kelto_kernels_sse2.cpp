// The byte loops with SSE2. The guard looks for a backslash 64 bytes at a
// time. The counting scans compare 16 bytes at a time and add the matches up
// in byte lanes. The write loops take 32 bytes at a time: the bytes that the
// formats care about are rare in most texts, and a block without them is
// copied as a whole; a block full of them goes through the dense loops of
// kelto_kernels.h.
//
// Every function here is compiled for SSE2 by its own attribute, so that the
// 32-bit build, whose other code runs on processors without SSE2, has them
// too; the library calls them only where the processor has SSE2.

#include "kelto_kernels.h"

#if KELTO_HAVE_X86_KERNELS

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

// This file is the SSE2 version; the portable one is kelto_kernels_scalar.cpp.
// NOLINTBEGIN(portability-simd-intrinsics)

#define KELTO_SSE2 __attribute__((target("sse2")))

namespace kelto::detail {

namespace {

constexpr std::size_t kBlock = 16;
// The byte counters are 8 bits wide per lane; add them up before they wrap.
constexpr std::size_t kBlocksPerCount = 255;

KELTO_SSE2 __m128i Load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KELTO_SSE2 void Store(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
KELTO_SSE2 __m128i Splat(char c) { return _mm_set1_epi8(c); }
KELTO_SSE2 unsigned Mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

KELTO_SSE2 unsigned FirstBit(unsigned mask) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctz(mask));
#else
  unsigned bit = 0;
  while ((mask & 1U) == 0) {
    mask >>= 1;
    ++bit;
  }
  return bit;
#endif
}

// Sum of the 16 byte lanes. Each half's sum is at most 8 * 255, so 16 bits
// hold it (and 32-bit x86 has no 64-bit moves out of a vector).
KELTO_SSE2 std::size_t SumBytes(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_extract_epi16(sums, 0)) +
         static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
}

// Full blocks from i on that leave the byte behind the last one inside the
// text, at most as many as the byte counters can take.
KELTO_SSE2 std::size_t BlocksToCount(std::size_t i, std::size_t n) {
  return i + kBlock < n ? std::min<std::size_t>(kBlocksPerCount, (n - 1 - i) / kBlock) : 0;
}

// Where in the 16 bytes at p a refused pair begins; reads p[0, 18).
template <LineBreaks kBreaks>
KELTO_SSE2 unsigned RefusedIn(const char* p) {
  const __m128i next = Load(p + 1);
  __m128i follows = _mm_or_si128(
      _mm_cmpeq_epi8(next, Splat(kMarker)),
      _mm_and_si128(_mm_cmpeq_epi8(next, Splat(kCR)), _mm_cmpeq_epi8(Load(p + 2), Splat(kLF))));
  if constexpr (kBreaks == LineBreaks::Unix) {
    follows = _mm_or_si128(follows, _mm_cmpeq_epi8(next, Splat(kLF)));
  }
  return Mask(_mm_and_si128(_mm_cmpeq_epi8(Load(p), Splat(kEscape)), follows));
}

// The guard: 64 bytes without a backslash are passed over with one test;
// where there are backslashes, each 16 bytes are tested for a refused pair
// as a whole.
template <LineBreaks kBreaks>
KELTO_SSE2 RefusedPair FindRefusedPairAs(std::string_view text) {
  constexpr std::size_t kStep = 4 * kBlock;
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // While the two bytes behind the step lie inside the text.
  for (; n - i >= kStep + 2; i += kStep) {
    const __m128i escape = Splat(kEscape);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(Load(p + i), escape),
                                  _mm_cmpeq_epi8(Load(p + i + kBlock), escape)),
                     _mm_or_si128(_mm_cmpeq_epi8(Load(p + i + 2 * kBlock), escape),
                                  _mm_cmpeq_epi8(Load(p + i + 3 * kBlock), escape)));
    if (Mask(any) == 0) continue;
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

// Each block also looks at the byte behind it, for the pairs. Backslashes
// are rare; where a run of blocks has some, the guard looks at that run.
template <LineBreaks kBreaks>
KELTO_SSE2 EncodeScan ScanForEncodeAs(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  EncodeScan scan;
  std::size_t markers = 0;
  std::size_t pairs = 0;
  std::size_t i = 0;
  for (std::size_t blocks = BlocksToCount(i, n); blocks != 0; blocks = BlocksToCount(i, n)) {
    const std::size_t start = i;
    __m128i marker_counts = _mm_setzero_si128();
    __m128i pair_counts = _mm_setzero_si128();
    __m128i escapes = _mm_setzero_si128();
    for (std::size_t block = 0; block < blocks; ++block, i += kBlock) {
      const __m128i here = Load(p + i);
      const __m128i next = Load(p + i + 1);
      marker_counts = _mm_sub_epi8(marker_counts, _mm_cmpeq_epi8(here, Splat(kMarker)));
      pair_counts = _mm_sub_epi8(pair_counts, _mm_and_si128(_mm_cmpeq_epi8(here, Splat(kCR)),
                                                            _mm_cmpeq_epi8(next, Splat(kLF))));
      escapes = _mm_or_si128(escapes, _mm_cmpeq_epi8(here, Splat(kEscape)));
    }
    markers += SumBytes(marker_counts);
    pairs += SumBytes(pair_counts);
    if (scan.refused.reason == Refusal::None && Mask(escapes) != 0) {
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
KELTO_SSE2 std::size_t TextSizeAs(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t markers = 0;
  std::size_t escaped = 0;
  std::size_t pairs = 0;
  std::size_t i = 0;
  for (std::size_t blocks = BlocksToCount(i, n); blocks != 0; blocks = BlocksToCount(i, n)) {
    __m128i marker_counts = _mm_setzero_si128();
    __m128i escaped_counts = _mm_setzero_si128();
    __m128i pair_counts = _mm_setzero_si128();
    for (std::size_t block = 0; block < blocks; ++block, i += kBlock) {
      const __m128i here = Load(p + i);
      const __m128i next = Load(p + i + 1);
      const __m128i next_is_marker = _mm_cmpeq_epi8(next, Splat(kMarker));
      marker_counts = _mm_sub_epi8(marker_counts, _mm_cmpeq_epi8(here, Splat(kMarker)));
      escaped_counts = _mm_sub_epi8(
          escaped_counts, _mm_and_si128(_mm_cmpeq_epi8(here, Splat(kEscape)), next_is_marker));
      if constexpr (kBreaks == LineBreaks::Unix) {
        pair_counts = _mm_sub_epi8(pair_counts, _mm_and_si128(_mm_cmpeq_epi8(here, Splat(kCR)),
                                                              _mm_cmpeq_epi8(next, Splat(kLF))));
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

// The write loops go through the input 32 bytes at a time. A block without
// special bytes is stored as it is. In a block with special bytes, each run
// of ordinary bytes is stored as a whole block from its start, too long, and
// the special byte's replacement written over the excess; so the bytes of a
// block are never loaded and compared twice, which keeps dense texts fast.
// Every byte pair of the input gives at least one byte of the result, so
// while 2 * kBlock input bytes are left behind a run's start, the block
// stored there lies inside the result: nothing behind the result is touched.
// A pair that ends a block ends one byte into the next; the next block
// begins behind it.

constexpr unsigned kWide = 2 * kBlock;
constexpr std::ptrdiff_t kReserve = 3 * std::ptrdiff_t{kWide};

KELTO_SSE2 __m128i SpecialsOf(__m128i block, char a, char b) {
  return _mm_or_si128(_mm_cmpeq_epi8(block, Splat(a)), _mm_cmpeq_epi8(block, Splat(b)));
}

KELTO_SSE2 unsigned WideMask(__m128i low, __m128i high) {
  return Mask(low) | (Mask(high) << kBlock);
}

KELTO_SSE2 void CopyWide(char* to, const char* from) {
  Store(to, Load(from));
  Store(to + kBlock, Load(from + kBlock));
}

// c, or replacement where choose is set; without a branch, as the special
// bytes of a dense text come in random order.
KELTO_SSE2 char ChooseByte(bool choose, char replacement, char c) {
  const auto mask = static_cast<unsigned char>(-static_cast<int>(choose));
  return static_cast<char>((static_cast<unsigned char>(replacement) & mask) |
                           (static_cast<unsigned char>(c) & static_cast<unsigned char>(~mask)));
}

// A processor with SSE2 and no more may have no popcnt instruction.
KELTO_SSE2 unsigned CountBits(unsigned mask) {
  mask -= (mask >> 1U) & 0x55555555U;
  mask = (mask & 0x33333333U) + ((mask >> 2U) & 0x33333333U);
  mask = (mask + (mask >> 4U)) & 0x0F0F0F0FU;
  return (mask * 0x01010101U) >> 24U;
}

// Each run costs a few stores, so that a block with many special bytes takes
// longer run by run than through the dense loop, which takes the same time
// for every block; above this many special bytes a block goes there.
constexpr unsigned kDenseBlock = 12;
// The dense loop goes in parts of a constant length that the compiler unrolls.
constexpr unsigned kDensePart = 8;

// With kGuarded, a block that holds a backslash is tested for refused pairs
// as a whole before it is written; each byte of the input lies in one block.
template <LineBreaks kBreaks, bool kGuarded>
KELTO_SSE2 GuardedWrite WriteKeltoTextAs(std::string_view text, char* out) {
  const char* in = text.data();
  const char* const end = in + text.size();
  char* o = out;
  while (end - in >= kReserve) {
    const __m128i low = Load(in);
    const __m128i high = Load(in + kBlock);
    if constexpr (kGuarded) {
      const __m128i escape = Splat(kEscape);
      if (Mask(_mm_or_si128(_mm_cmpeq_epi8(low, escape), _mm_cmpeq_epi8(high, escape))) != 0) {
        const unsigned refused =
            RefusedIn<kBreaks>(in) | (RefusedIn<kBreaks>(in + kBlock) << kBlock);
        if (refused != 0) {
          const auto at = static_cast<std::size_t>(in - text.data()) + FirstBit(refused);
          return {{RefusalAt<kBreaks>(text, at), at}, 0};
        }
      }
    }
    unsigned mask = WideMask(SpecialsOf(low, kMarker, kCR), SpecialsOf(high, kMarker, kCR));
    if constexpr (kBreaks == LineBreaks::Unix) {
      // Every LF, but not the LF of a CR LF pair: that goes with its CR.
      const unsigned crs =
          WideMask(_mm_cmpeq_epi8(low, Splat(kCR)), _mm_cmpeq_epi8(high, Splat(kCR)));
      const unsigned lfs =
          WideMask(_mm_cmpeq_epi8(low, Splat(kLF)), _mm_cmpeq_epi8(high, Splat(kLF)));
      mask |= lfs & ~(crs << 1U);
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
      // "#" -> "\#"; CR LF -> "#"; a lone LF (Unix) -> "#"; a lone CR stays.
      // Bitwise operators, so that the compiler keeps it free of branches.
      // Both bytes with one store: the stores are what a run costs.
      const char c = in[at];
      const bool marker = c == kMarker;
      const bool pair = PairAt(in + at) == PairCode(kCR, kLF);
      if constexpr (kBreaks == LineBreaks::CrLf) {
        // Only "#" and CR are special here. The table is static: the
        // compiler would write a local one to the stack again for every
        // byte, as the stores through o might have changed it.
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
    if (tail.refused.reason != Refusal::None)
      return {{tail.refused.reason, done + tail.refused.offset}, 0};
    return {{}, head + tail.size};
  } else {
    return {{}, head + kScalarKernels.For(kBreaks).write_kelto_text(rest, o)};
  }
}

template <LineBreaks kBreaks>
KELTO_SSE2 std::size_t WriteKeltoTextUnguarded(std::string_view text, char* out) {
  return WriteKeltoTextAs<kBreaks, false>(text, out).size;
}

template <LineBreaks kBreaks>
KELTO_SSE2 std::size_t WriteTextAs(std::string_view text, char* out) {
  const char* in = text.data();
  const char* const end = in + text.size();
  char* o = out;
  while (end - in >= kReserve) {
    const __m128i low = Load(in);
    const __m128i high = Load(in + kBlock);
    // Every "#" and "\", but not the "#" of an escaped marker: that goes with
    // its backslash.
    const unsigned markers =
        WideMask(_mm_cmpeq_epi8(low, Splat(kMarker)), _mm_cmpeq_epi8(high, Splat(kMarker)));
    const unsigned escapes =
        WideMask(_mm_cmpeq_epi8(low, Splat(kEscape)), _mm_cmpeq_epi8(high, Splat(kEscape)));
    unsigned mask = escapes | (markers & ~(escapes << 1U));
    if constexpr (kBreaks == LineBreaks::Unix) {
      mask |= WideMask(_mm_cmpeq_epi8(low, Splat(kCR)), _mm_cmpeq_epi8(high, Splat(kCR)));
    }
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
      // "#" -> CR LF (Unix: LF); "\#" -> "#"; CR LF (Unix) -> LF; else
      // itself. Both pairs come out as their second byte.
      const char c = in[at];
      const char next = in[at + 1];
      const bool marker = c == kMarker;
      const bool pair = ((c == kEscape) & (next == kMarker)) |
                        ((kBreaks == LineBreaks::Unix) & (c == kCR) & (next == kLF));
      if constexpr (kBreaks == LineBreaks::CrLf) {
        // Only "#" and "\" are special here.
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

constinit const Kernels kSse2Kernels = {
    "sse2", Isa::Sse2, {kLoops<LineBreaks::CrLf>, kLoops<LineBreaks::Unix>}};

}  // namespace kelto::detail

// NOLINTEND(portability-simd-intrinsics)

#undef KELTO_SSE2

#endif  // KELTO_HAVE_X86_KERNELS
