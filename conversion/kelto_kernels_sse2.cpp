// The byte loops with SSE2, 16 bytes at a time. The bytes that the formats
// care about are rare in most texts: a block without them is copied (or
// counted) as a whole, and at the first one the loop steps to it, handles it
// and goes on with an unaligned load right behind it.

#include "kelto_kernels.h"

#if KELTO_HAVE_SSE2_KERNELS

#include <emmintrin.h>

#include <cstdint>

namespace kelto::detail::sse2 {

namespace {

constexpr char kMarker = '#';
constexpr char kEscape = '\\';
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr std::size_t kBlock = 16;
// The byte counters are 8 bits wide per lane; add them up before they wrap.
constexpr int kBlocksPerCount = 255;

__m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m128i Splat(char c) { return _mm_set1_epi8(c); }
// Bit k of the result belongs to byte k of the block, so the lowest set bit is the first match in
// the text.
unsigned Mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// mask must not be 0: the builtin is undefined for it and the loop would not end. For 0b0100 the
// result is 2.
unsigned FirstBit(unsigned mask) {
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

// Sum of the 16 byte lanes.
std::size_t SumBytes(__m128i counts) {
  // Adds the lanes in two groups of eight, each at most 8 * 255 = 2040, into the two 64-bit halves
  // of the register.
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums));
  const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  return static_cast<std::size_t>(low + high);
}

// Looks at the whole text instead of the loaded block, so a backslash in the last lane is judged
// by the bytes that follow it. With CrLf, a backslash before a lone LF is accepted.
template <LineBreaks kBreaks>
Refusal RefusalAt(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return Refusal::None;
  const char next = text[i + 1];
  if (next == kMarker) return Refusal::EscapedMarker;
  if (next == kCR && i + 2 < text.size() && text[i + 2] == kLF) {
    return Refusal::BackslashBeforeLineBreak;
  }
  if (kBreaks == LineBreaks::Unix && next == kLF) return Refusal::BackslashBeforeLineBreak;
  return Refusal::None;
}

// Counts what changes the length and finds the first refused pair in the same pass. The last 1 to
// 16 bytes go to the scalar scan, since a block needs one more byte behind it.
template <LineBreaks kBreaks>
EncodeScan ScanForEncodeAs(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  EncodeScan scan;
  std::size_t markers = 0;
  std::size_t pairs = 0;
  std::size_t i = 0;
  // Each block also looks at the byte behind it, for the pairs.
  while (i + kBlock + 1 <= n) {
    __m128i marker_counts = _mm_setzero_si128();
    __m128i pair_counts = _mm_setzero_si128();
    for (int blocks = 0; blocks < kBlocksPerCount && i + kBlock + 1 <= n; ++blocks, i += kBlock) {
      const __m128i here = Load(p + i);
      const __m128i next = Load(p + i + 1);
      // A matching lane compares as 0xFF, which is -1, so subtracting it adds 1 to that lane's
      // counter.
      marker_counts = _mm_sub_epi8(marker_counts, _mm_cmpeq_epi8(here, Splat(kMarker)));
      pair_counts = _mm_sub_epi8(pair_counts, _mm_and_si128(_mm_cmpeq_epi8(here, Splat(kCR)),
                                                            _mm_cmpeq_epi8(next, Splat(kLF))));
      // The refusal is settled, but the counting goes on, because size has to be exact for a
      // refused text too.
      if (scan.refused.reason != Refusal::None) continue;
      // Takes the backslashes from the front of the block, clearing the lowest bit each time, so
      // the first refusal found is the first in the text.
      for (unsigned escapes = Mask(_mm_cmpeq_epi8(here, Splat(kEscape))); escapes != 0;
           escapes &= escapes - 1) {
        const std::size_t at = i + FirstBit(escapes);
        const Refusal reason = RefusalAt<kBreaks>(text, at);
        if (reason != Refusal::None) {
          scan.refused = {reason, at};
          break;
        }
      }
    }
    markers += SumBytes(marker_counts);
    pairs += SumBytes(pair_counts);
  }
  // A pair may lie across the cut at i. Its CR has been counted as a pair above, and the tail sees
  // only a lone LF worth one byte: 1 for the CR, minus 1 for the pair, plus 1 from the tail gives
  // the single marker.
  const EncodeScan tail = scalar::ScanForEncode(text.substr(i), kBreaks);
  // A refusal from the blocks lies before the tail, so it takes precedence. The tail's offset
  // counts from i.
  if (scan.refused.reason == Refusal::None && tail.refused.reason != Refusal::None) {
    scan.refused = {tail.refused.reason, i + tail.refused.offset};
  }
  // Each marker gains a backslash and each CR LF loses a byte: "a#" and CR LF are 4 bytes with one
  // marker and one pair, so 4 + 1 - 1 = 4.
  scan.size = i + markers + tail.size - pairs;
  return scan;
}

// Works like the scan for encoding, but has nothing to refuse: any text can be decoded.
template <LineBreaks kBreaks>
std::size_t DecodedSizeAs(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t markers = 0;
  std::size_t escaped = 0;
  std::size_t pairs = 0;
  std::size_t i = 0;
  while (i + kBlock + 1 <= n) {
    __m128i marker_counts = _mm_setzero_si128();
    __m128i escaped_counts = _mm_setzero_si128();
    __m128i pair_counts = _mm_setzero_si128();
    for (int blocks = 0; blocks < kBlocksPerCount && i + kBlock + 1 <= n; ++blocks, i += kBlock) {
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
  const std::size_t tail = scalar::DecodedSize(text.substr(i), kBreaks);
  if constexpr (kBreaks == LineBreaks::CrLf) {
    // A marker becomes two bytes, one more than it had. An escaped marker was counted that way as
    // well: 2 bytes plus 1, minus 2, leaves the one byte it decodes to. This also holds when the
    // backslash is the last byte before i: 1 + 2 from the tail - 2 = 1.
    return i + markers + tail - 2 * escaped;
  } else {
    // A marker becomes one LF and keeps its length, so only the two kinds of pairs shrink, by one
    // byte each.
    return i - escaped - pairs + tail;
  }
}

// Both write loops store whole blocks ahead of the result and let later
// blocks overwrite what was too much. Every byte pair of the input gives at
// least one byte of the result, so while 2 * kBlock input bytes are left,
// the block stored lies inside the result: nothing behind it is touched.

template <LineBreaks kBreaks>
std::size_t EncodeAs(std::string_view text, char* out) {
  // out must not overlap text: an escaped marker takes two bytes, so in place it would overwrite
  // input that is still to be read.
  const char* in = text.data();
  const char* const end = in + text.size();
  char* o = out;
  while (end - in >= static_cast<std::ptrdiff_t>(2 * kBlock)) {
    const __m128i block = Load(in);
    __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(block, Splat(kMarker)), _mm_cmpeq_epi8(block, Splat(kCR)));
    if constexpr (kBreaks == LineBreaks::Unix) {
      special = _mm_or_si128(special, _mm_cmpeq_epi8(block, Splat(kLF)));
    }
    const unsigned mask = Mask(special);
    // Stored before the mask is looked at. The bytes in front of the first special one are then
    // already in place, and those from it on are overwritten below or by later steps.
    Store(o, block);
    if (mask == 0) {
      in += kBlock;
      o += kBlock;
      continue;
    }
    // For "ab#c" at the start of the block, skip is 2: both pointers pass "ab", the marker is
    // written as two bytes, and the next load starts at "c".
    const unsigned skip = FirstBit(mask);
    in += skip;
    o += skip;
    if (*in == kMarker) {
      o[0] = kEscape;
      o[1] = kMarker;
      o += 2;
      in += 1;
    } else if (*in == kCR) {
      // in[1] may lie behind the loaded block, but skip is at most 15 and at least 32 bytes were
      // left, so it is inside the text. Taking the LF together with its CR keeps it from being
      // converted again as a lone one.
      const bool pair = in[1] == kLF;
      *o++ = pair ? kMarker : kCR;
      in += pair ? 2 : 1;
    } else {  // a lone LF, Unix only
      *o++ = kMarker;
      in += 1;
    }
  }
  // Fewer than 32 bytes are left. The loop steps over pairs as a whole, so the scalar code does
  // not start in the middle of one.
  const std::size_t head = static_cast<std::size_t>(o - out);
  return head +
         scalar::Encode(std::string_view(in, static_cast<std::size_t>(end - in)), o, kBreaks);
}

template <LineBreaks kBreaks>
std::size_t DecodeAs(std::string_view text, char* out) {
  const char* in = text.data();
  const char* const end = in + text.size();
  char* o = out;
  while (end - in >= static_cast<std::ptrdiff_t>(2 * kBlock)) {
    const __m128i block = Load(in);
    __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(block, Splat(kMarker)), _mm_cmpeq_epi8(block, Splat(kEscape)));
    if constexpr (kBreaks == LineBreaks::Unix) {
      // With CrLf a CR needs no care, since CR LF in the input is copied as it stands.
      special = _mm_or_si128(special, _mm_cmpeq_epi8(block, Splat(kCR)));
    }
    const unsigned mask = Mask(special);
    Store(o, block);
    if (mask == 0) {
      in += kBlock;
      o += kBlock;
      continue;
    }
    const unsigned skip = FirstBit(mask);
    in += skip;
    o += skip;
    if (*in == kMarker) {
      if constexpr (kBreaks == LineBreaks::CrLf) *o++ = kCR;
      *o++ = kLF;
      in += 1;
    } else if (*in == kEscape) {
      // Only one byte is taken when no marker follows, so that the next byte is examined afresh:
      // in two backslashes before a marker, the first is copied and the second escapes the marker.
      const bool escaped_marker = in[1] == kMarker;
      *o++ = escaped_marker ? kMarker : kEscape;
      in += escaped_marker ? 2 : 1;
    } else {  // CR, Unix only
      // A CR without an LF stays as it is; in a pair the CR is dropped.
      const bool pair = in[1] == kLF;
      *o++ = pair ? kLF : kCR;
      in += pair ? 2 : 1;
    }
  }
  const std::size_t head = static_cast<std::size_t>(o - out);
  return head +
         scalar::Decode(std::string_view(in, static_cast<std::size_t>(end - in)), o, kBreaks);
}

}  // namespace

// Picks the template instance once per call, so the loops themselves hold no test of the line
// break mode.
EncodeScan ScanForEncode(std::string_view text, LineBreaks breaks) {
  return breaks == LineBreaks::Unix ? ScanForEncodeAs<LineBreaks::Unix>(text)
                                    : ScanForEncodeAs<LineBreaks::CrLf>(text);
}

std::size_t DecodedSize(std::string_view kelto_text, LineBreaks breaks) {
  return breaks == LineBreaks::Unix ? DecodedSizeAs<LineBreaks::Unix>(kelto_text)
                                    : DecodedSizeAs<LineBreaks::CrLf>(kelto_text);
}

std::size_t Encode(std::string_view text, char* out, LineBreaks breaks) {
  return breaks == LineBreaks::Unix ? EncodeAs<LineBreaks::Unix>(text, out)
                                    : EncodeAs<LineBreaks::CrLf>(text, out);
}

std::size_t Decode(std::string_view kelto_text, char* out, LineBreaks breaks) {
  return breaks == LineBreaks::Unix ? DecodeAs<LineBreaks::Unix>(kelto_text, out)
                                    : DecodeAs<LineBreaks::CrLf>(kelto_text, out);
}

}  // namespace kelto::detail::sse2

#endif  // KELTO_HAVE_SSE2_KERNELS
