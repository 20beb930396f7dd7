#include "Clipboard.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textedit {
namespace {

std::size_t Bytes(std::size_t units) { return units * sizeof(char16_t); }

// Copies Text to Put with each CR LF as LF; Pending: a CR at the end of the
// text before, not yet written, which an LF at Text's start drops. Blocks of
// eight units without a CR are copied in one move.
char16_t* CopyForClipboard(std::u16string_view text, char16_t* put, bool& pending) {
  const char16_t* from = text.data();
  const char16_t* const end = from + text.size();
  if (pending && from < end) {
    if (*from != u'\n') *put++ = u'\r';
    pending = false;
  }
  while (from < end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(u'\r');
    while (end - from >= 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, cr)) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(put), v);
      from += 8;
      put += 8;
    }
    if (from == end) break;
#endif
    const char16_t c = *from++;
    if (c != u'\r') {
      *put++ = c;
    } else if (from == end) {
      pending = true;  // decided by what follows
    } else if (*from != u'\n') {
      *put++ = u'\r';
    }
  }
  return put;
}

}  // namespace

char16_t* WriteForClipboard(std::u16string_view first, std::u16string_view second, char16_t* out) {
  bool pending = false;
  char16_t* put = CopyForClipboard(first, out, pending);
  put = CopyForClipboard(second, put, pending);
  if (pending) *put++ = u'\r';
  return put;
}

std::u16string ForClipboard(std::u16string_view first, std::u16string_view second) {
  std::u16string out(first.size() + second.size(), u'\0');
  char16_t* const start = out.data();
  out.resize(static_cast<std::size_t>(WriteForClipboard(first, second, start) - start));
  return out;
}

std::u16string FromClipboard(std::u16string_view text) {
  const auto lfs = static_cast<std::size_t>(std::count(text.cbegin(), text.cend(), u'\n'));
  std::u16string out(text.size() + lfs, u'\0');
  char16_t* const start = out.data();
  char16_t* put = start;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t lf = text.find(u'\n', from);
    if (lf == std::u16string_view::npos) lf = text.size();
    std::memcpy(put, text.data() + from, Bytes(lf - from));
    put += lf - from;
    if (lf == text.size()) break;
    if (lf == 0 || text[lf - 1] != u'\r') *put++ = u'\r';
    *put++ = u'\n';
    from = lf + 1;
  }
  out.resize(static_cast<std::size_t>(put - start));
  return out;
}

}  // namespace textedit
