#include "Wtf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Parallel.h"
#include "kelto_processor.h"

#if KELTO_SSE2_LOOPS
#include <emmintrin.h>
#endif

namespace forms {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsLead(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsTrail(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at `in` (a pair joined), and how many units it takes.
std::uint32_t CodePointAt(const char16_t* in, const char16_t* end, std::size_t& units) {
  const std::uint32_t u = *in;
  if (IsLead(u) && end - in >= 2 && IsTrail(in[1])) {
    units = 2;
    return 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(in[1]) - 0xDC00);
  }
  units = 1;
  return u;
}

std::size_t Utf8Length(std::uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  return cp < 0x10000 ? 3 : 4;
}

#if KELTO_SSE2_LOOPS

// CopyAscii below in blocks of 16 units: returns where it stopped, in a
// block that holds other units or where fewer than 16 are left. A block
// that holds other units is stored whole all the same, and only its ASCII
// start counts (what follows is written over).
KELTO_SSE2_TARGET const char16_t* CopyAsciiBlocks(const char16_t* in, const char16_t* end,
                                                  char*& out_ref) {
  char* out = out_ref;  // a local: the stores could change the reference's target
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  while (end - in >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    const __m128i ascii = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero),
                                          _mm_cmpeq_epi16(_mm_and_si128(b, high), zero));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ascii));
    if (mask != 0xFFFF) {
      const int run = __builtin_ctz(~mask);
      in += run;
      out += run;
      break;
    }
    in += 16;
    out += 16;
  }
  out_ref = out;
  return in;
}

// The same the other way.
KELTO_SSE2_TARGET const char* CopyAsciiBlocks(const char* in, const char* end, char16_t*& out_ref) {
  char16_t* out = out_ref;
  const __m128i zero = _mm_setzero_si128();
  while (end - in >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(a, zero));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(a));
    if (mask != 0) {
      const int run = __builtin_ctz(mask);
      in += run;
      out += run;
      break;
    }
    in += 16;
    out += 16;
  }
  out_ref = out;
  return in;
}

// The sum of the 16-bit lanes.
KELTO_SSE2_TARGET std::size_t LaneSum(const __m128i& lanes) {
  alignas(16) std::uint32_t sums[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(lanes, _mm_set1_epi16(1)));
  return std::size_t{sums[0]} + sums[1] + sums[2] + sums[3];
}

// Utf8Length below of the blocks of eight units up to where fewer are
// left, which it returns in `in`. Blocks without surrogates are counted in
// one step: one byte a unit, one more from U+0080, one more from U+0800.
KELTO_SSE2_TARGET std::size_t Utf8LengthOfBlocks(const char16_t*& in_ref, const char16_t* end) {
  const char16_t* in = in_ref;
  std::size_t length = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i from_80 = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i from_800 = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i three = _mm_set1_epi16(3);
  // Per unit 3 bytes, one less where below U+0800 and one less again where
  // ASCII (each test is -1 where true); summed in 16-bit lanes, emptied
  // before they could overflow.
  __m128i lanes = zero;
  int summed = 0;
  while (end - in >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_and_si128(v, from_800);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, surrogate)) != 0) {
      // A surrogate: this one character at a time (a pair may end beyond the block).
      std::size_t units = 0;
      length += Utf8Length(CodePointAt(in, end, units));
      in += units;
      continue;
    }
    const __m128i fewer = _mm_add_epi16(_mm_cmpeq_epi16(_mm_and_si128(v, from_80), zero),
                                        _mm_cmpeq_epi16(high, zero));
    lanes = _mm_add_epi16(lanes, _mm_add_epi16(three, fewer));
    if (++summed == 8192) {
      length += LaneSum(lanes);
      lanes = zero;
      summed = 0;
    }
    in += 8;
  }
  in_ref = in;
  return length + LaneSum(lanes);
}

#endif

// Copies the run of ASCII units that starts at `in`, each as its byte, and
// returns where the run ends. Texts are mostly ASCII, so the run is taken in
// blocks where the processor has SSE2. `out` has room for as many bytes as
// there are units left.
const char16_t* CopyAscii(const char16_t* in, const char16_t* end, char*& out) {
#if KELTO_SSE2_LOOPS
  if (kelto::detail::RunsSse2()) in = CopyAsciiBlocks(in, end, out);
#endif
  while (in != end && *in < 0x80) *out++ = static_cast<char>(*in++);
  return in;
}

// The same the other way, in words of eight bytes without SSE2; `out` has
// room for as many units as there are bytes left.
const char* CopyAscii(const char* in, const char* end, char16_t*& out) {
#if KELTO_SSE2_LOOPS
  const bool blocks = kelto::detail::RunsSse2();
  if (blocks) in = CopyAsciiBlocks(in, end, out);
#else
  constexpr bool blocks = false;
#endif
  while (!blocks && end - in >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, in, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
    for (int k = 0; k < 8; ++k) out[k] = static_cast<unsigned char>(in[k]);
    in += 8;
    out += 8;
  }
  while (in != end && static_cast<unsigned char>(*in) < 0x80) {
    *out++ = static_cast<unsigned char>(*in++);
  }
  return in;
}

// The length of [in, end) in generalized UTF-8.
std::size_t Utf8Length(const char16_t* in, const char16_t* end) {
  std::size_t length = 0;
#if KELTO_SSE2_LOOPS
  if (kelto::detail::RunsSse2()) length = Utf8LengthOfBlocks(in, end);
#endif
  while (in != end) {
    std::size_t units = 0;
    length += Utf8Length(CodePointAt(in, end, units));
    in += units;
  }
  return length;
}

char* PutUtf8(char* out, std::uint32_t cp) {
  const auto byte = [&out](std::uint32_t b) { *out++ = static_cast<char>(b); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
  return out;
}

// Decodes one sequence at `in`; returns its length, 0 when invalid.
std::size_t Decode(const char* in, const char* end, std::uint32_t& cp) {
  const auto at = [in](std::size_t k) { return static_cast<std::uint8_t>(in[k]); };
  const std::uint8_t b0 = at(0);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - in) < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (at(k) & 0x3Fu);
  }
  return cp < min || cp > 0x10FFFF ? 0 : length;
}

}  // namespace

void AppendUtf8(std::string& Out, char32_t CodePoint) {
  char bytes[4];
  Out.append(bytes, PutUtf8(bytes, CodePoint));
}

std::string Utf16ToWtf8(std::u16string_view Text) {
  const char16_t* in = Text.data();
  const char16_t* const end = in + Text.size();
  const std::size_t length = Utf8Length(in, end);
  std::string out;
  out.reserve(length);
  textedit::PlaceLargeBlock(out.data(), length);
  out.resize(length);
  char* put = out.data();
  in = CopyAscii(in, end, put);
  while (in != end) {
    std::size_t units = 0;
    put = PutUtf8(put, CodePointAt(in, end, units));
    in = CopyAscii(in + units, end, put);
  }
  return out;
}

std::size_t WriteUtf16(std::string_view Wtf8, char16_t* Out) {
  const char* in = Wtf8.data();
  const char* const end = in + Wtf8.size();
  char16_t* put = Out;
  in = CopyAscii(in, end, put);
  while (in != end) {
    const auto lead = static_cast<std::uint8_t>(in[0]);
    if (lead >= 0xC2 && lead <= 0xDF && end - in >= 2 &&
        (static_cast<std::uint8_t>(in[1]) & 0xC0) == 0x80) {
      // Two bytes, the most common kind in European text.
      *put++ =
          static_cast<char16_t>(((lead & 0x1Fu) << 6) | (static_cast<std::uint8_t>(in[1]) & 0x3Fu));
      in = CopyAscii(in + 2, end, put);
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t length = Decode(in, end, cp);
    if (length == 0) {
      *put++ = kReplacement;
      ++in;
    } else if (cp >= 0x10000) {
      *put++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *put++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      in += length;
    } else {
      *put++ = static_cast<char16_t>(cp);
      in += length;
    }
    in = CopyAscii(in, end, put);
  }
  return static_cast<std::size_t>(put - Out);
}

namespace {

// Decodes Wtf8 piece by piece into a buffer of its own, never cutting a
// sequence, and hands each decoded piece to Visit until it returns false;
// returns whether every piece was visited.
template <typename Visit>
bool DecodePieces(std::string_view wtf8, const Visit& visit) {
  constexpr std::size_t kPiece = 4096;
  char16_t decoded[kPiece];
  while (!wtf8.empty()) {
    std::size_t piece = std::min(kPiece, wtf8.size());
    if (piece < wtf8.size()) {
      // A piece ends before a lead byte whose sequence would reach beyond it.
      for (std::size_t back = 1; back <= 3; ++back) {
        const auto byte = static_cast<std::uint8_t>(wtf8[piece - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back) piece -= back;
        break;
      }
    }
    const std::size_t units = WriteUtf16(wtf8.substr(0, piece), decoded);
    if (!visit(std::u16string_view(decoded, units))) return false;
    wtf8.remove_prefix(piece);
  }
  return true;
}

}  // namespace

bool DecodesTo(std::string_view Wtf8, std::u16string_view Utf16) {
  return DecodePieces(
             Wtf8,
             [&Utf16](std::u16string_view piece) {
               if (piece.size() > Utf16.size() || Utf16.compare(0, piece.size(), piece) != 0) {
                 return false;
               }
               Utf16.remove_prefix(piece.size());
               return true;
             }) &&
         Utf16.empty();
}

void AppendUtf16(std::string_view Wtf8, std::u16string& Out) {
  DecodePieces(Wtf8, [&Out](std::u16string_view piece) {
    Out.append(piece);
    return true;
  });
}

std::size_t LineBreaksAtMost(std::string_view Wtf8) {
  // In blocks of 255 bytes, each counted in one byte, which the compiler
  // turns into compares of 16 bytes at once; a count of std::size_t it
  // leaves at a byte a step, about 15 times slower.
  constexpr std::size_t kBlock = 255;
  std::size_t count = 0;
  while (!Wtf8.empty()) {
    const std::size_t block = std::min(kBlock, Wtf8.size());
    unsigned char in_block = 0;
    for (std::size_t i = 0; i < block; ++i) {
      const auto c = static_cast<unsigned char>(Wtf8[i]);
      const bool is_break = c == '\r' || c == '\n' || c == 0xE2;
      in_block = static_cast<unsigned char>(in_block + static_cast<unsigned char>(is_break));
    }
    count += in_block;
    Wtf8.remove_prefix(block);
  }
  return count;
}

std::u16string Wtf8ToUtf16(std::string_view Text) {
  std::u16string out(Text.size(), u'\0');
  out.resize(WriteUtf16(Text, out.data()));
  return out;
}

}  // namespace forms
