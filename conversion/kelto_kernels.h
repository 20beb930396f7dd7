#pragma once

// The byte loops behind kelto_text.h, in a portable version and, on x86-64,
// an SSE2 version with the same results. Internal to the conversion library;
// the tests and the fuzzer compare the two versions with each other.

#include <cstddef>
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
