#pragma once

// The byte loops behind kelto_text.h, in a portable version and, on x86-64,
// an SSE2 version with the same results. Internal to the conversion library;
// the tests and the fuzzer compare the two versions with each other.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kelto_text.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#define KELTO_HAVE_SSE2_KERNELS 1
#else
#define KELTO_HAVE_SSE2_KERNELS 0
#endif

namespace kelto::detail {

// What one look at a text before encoding finds: the first refused pair, and
// the exact length of the escaped and joined text (also for a refused text).
struct EncodeScan {
  RefusedPair refused;
  std::size_t size = 0;
};

// What the backslash at text[at] starts: the escaped marker, a backslash
// before a line break, or nothing.
template <LineBreaks kBreaks>
Refusal RefusalAt(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return Refusal::None;
  const char next = text[at + 1];
  if (next == '#') return Refusal::EscapedMarker;
  const bool crlf = next == '\r' && at + 2 < text.size() && text[at + 2] == '\n';
  if (crlf || (kBreaks == LineBreaks::Unix && next == '\n')) {
    return Refusal::BackslashBeforeLineBreak;
  }
  return Refusal::None;
}

// The dense write loops, one input byte per step without a branch that
// depends on the bytes: a table gives each byte's replacement (up to two
// bytes) and its length, and the two bytes behind it, compared as one
// pair, correct that where a pair begins. Every step stores two bytes and
// moves the output on by the length, so that the output is the only thing
// carried from step to step. A pair is written at its first byte; its
// second byte writes nothing. The loops read in[count], write up to one
// byte behind their result and take and return whether in[0] (in[count])
// is the second byte of a pair that is already written. No guard.
//
// Encode: "#" -> "\#"; CR LF -> "#"; a lone LF (Unix) -> "#"; else itself.
// Decode: "#" -> CR LF (Unix: LF); "\#" -> "#"; CR LF (Unix) -> LF; else
// itself.

// Two bytes as they lie in memory, as one number.
constexpr std::uint32_t PairCode(char first, char second) {
  const std::uint32_t low = static_cast<unsigned char>(first);
  const std::uint32_t high = static_cast<unsigned char>(second);
  return std::endian::native == std::endian::little ? low | (high << 8U) : (low << 8U) | high;
}

inline std::uint32_t PairAt(const char* in) {
  std::uint16_t pair = 0;
  std::memcpy(&pair, in, sizeof pair);
  return pair;
}

// A table entry: the replacement's two bytes as PairCode, its length above.
struct ByteTable {
  std::uint32_t entry[256] = {};
};
constexpr unsigned kLengthShift = 16;

template <bool kEncode, LineBreaks kBreaks>
constexpr ByteTable MakeByteTable() {
  ByteTable table;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<char>(byte);
    char first = c;
    char second = '#';
    unsigned length = 1;
    if (kEncode && c == '#') {
      first = '\\';
      length = 2;
    } else if (kEncode && kBreaks == LineBreaks::Unix && c == '\n') {
      first = '#';
    } else if (!kEncode && c == '#') {
      first = kBreaks == LineBreaks::Unix ? '\n' : '\r';
      second = '\n';
      length = kBreaks == LineBreaks::Unix ? 1 : 2;
    }
    table.entry[byte] = PairCode(first, second) | (length << kLengthShift);
  }
  return table;
}

template <bool kEncode, LineBreaks kBreaks>
inline constexpr ByteTable kByteTable = MakeByteTable<kEncode, kBreaks>();

inline void StorePair(char* out, std::uint32_t code) {
  const auto pair = static_cast<std::uint16_t>(code);
  std::memcpy(out, &pair, sizeof pair);
}

constexpr std::uint32_t MaskOf(bool flag) { return 0U - static_cast<std::uint32_t>(flag); }

// code, or replacement where flag is set, without a branch.
constexpr std::uint32_t Choose(bool flag, std::uint32_t replacement, std::uint32_t code) {
  return code ^ ((code ^ replacement) & MaskOf(flag));
}

template <LineBreaks kBreaks>
bool EncodeBytes(const char* in, std::size_t count, char*& out, bool second) {
  constexpr const ByteTable& kTable = kByteTable<true, kBreaks>;
  char* o = out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t entry = kTable.entry[static_cast<unsigned char>(in[i])];
    const bool pair = PairAt(in + i) == PairCode('\r', '\n');
    StorePair(o, Choose(pair, PairCode('#', '#'), entry));
    // The LF of a pair has length 1 in the table.
    o += (entry >> kLengthShift) - static_cast<std::uint32_t>(second);
    second = pair;
  }
  out = o;
  return second;
}

template <LineBreaks kBreaks>
bool DecodeBytes(const char* in, std::size_t count, char*& out, bool second) {
  constexpr const ByteTable& kTable = kByteTable<false, kBreaks>;
  char* o = out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t entry = kTable.entry[static_cast<unsigned char>(in[i])];
    const std::uint32_t at = PairAt(in + i);
    const bool pair = at == PairCode('\\', '#');
    StorePair(o, Choose(pair, PairCode('#', '#'), entry));
    std::uint32_t length = (entry >> kLengthShift) & MaskOf(!second);
    // A CR LF pair (Unix) comes out as its LF alone.
    if constexpr (kBreaks == LineBreaks::Unix) {
      length -= static_cast<std::uint32_t>(at == PairCode('\r', '\n'));
    }
    o += length;
    second = pair;
  }
  out = o;
  return second;
}

// The write functions take an output that holds the whole result and write
// nothing behind it; they return its length. EncodeGuarded stops at the first
// refused pair and returns it, with the output left half written.
namespace scalar {
EncodeScan ScanForEncode(std::string_view text, LineBreaks breaks);
std::size_t DecodedSize(std::string_view kelto_text, LineBreaks breaks);
std::size_t Encode(std::string_view text, char* out, LineBreaks breaks);
EncodeScan EncodeGuarded(std::string_view text, char* out, LineBreaks breaks);
std::size_t Decode(std::string_view kelto_text, char* out, LineBreaks breaks);
}  // namespace scalar

#if KELTO_HAVE_SSE2_KERNELS
namespace sse2 {
EncodeScan ScanForEncode(std::string_view text, LineBreaks breaks);
std::size_t DecodedSize(std::string_view kelto_text, LineBreaks breaks);
std::size_t Encode(std::string_view text, char* out, LineBreaks breaks);
EncodeScan EncodeGuarded(std::string_view text, char* out, LineBreaks breaks);
std::size_t Decode(std::string_view kelto_text, char* out, LineBreaks breaks);
}  // namespace sse2
namespace fast = sse2;
#else
namespace fast = scalar;
#endif

}  // namespace kelto::detail
