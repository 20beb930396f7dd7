#include "Clipboard.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "Parallel.h"
#include "kelto_processor.h"

#if KELTO_SSE2_LOOPS
#include <emmintrin.h>
#endif

namespace textedit {
namespace {

std::size_t Bytes(std::size_t units) { return units * sizeof(char16_t); }

#if KELTO_SSE2_LOOPS

// Copies the blocks of eight units from From to Put up to the first that
// holds a CR or has fewer than eight units left.
KELTO_SSE2_TARGET void CopyBlocksWithoutCr(const char16_t*& from_ref, const char16_t* end,
                                           char16_t*& put_ref) {
  // In locals: the stores could change the references' targets.
  const char16_t* from = from_ref;
  char16_t* put = put_ref;
  const __m128i cr = _mm_set1_epi16(u'\r');
  while (end - from >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, cr)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(put), v);
    from += 8;
    put += 8;
  }
  from_ref = from;
  put_ref = put;
}

// The CR LF pairs that begin in the blocks of eight units of Chars[0, Size)
// that have a unit behind them; I: where those blocks end.
KELTO_SSE2_TARGET std::size_t CrLfPairsInBlocks(const char16_t* chars, std::size_t size,
                                                std::size_t& i) {
  const __m128i cr = _mm_set1_epi16(u'\r');
  const __m128i lf = _mm_set1_epi16(u'\n');
  std::size_t pairs = 0;
  for (; i + 9 <= size; i += 8) {
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i + 1));
    const auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(at, cr), _mm_cmpeq_epi16(next, lf))));
    if (mask != 0) pairs += static_cast<std::size_t>(std::popcount(mask)) / 2;
  }
  return pairs;
}

#endif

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
#if KELTO_SSE2_LOOPS
    if (kelto::detail::RunsSse2()) {
      CopyBlocksWithoutCr(from, end, put);
      if (from == end) break;
    }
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

char16_t* WriteInOne(std::u16string_view first, std::u16string_view second, char16_t* out) {
  bool pending = false;
  char16_t* put = CopyForClipboard(first, out, pending);
  put = CopyForClipboard(second, put, pending);
  if (pending) *put++ = u'\r';
  return put;
}

// The CR LF pairs in Text.
std::size_t CrLfPairs(std::u16string_view text) {
  const char16_t* const chars = text.data();
  const std::size_t size = text.size();
  std::size_t pairs = 0;
  std::size_t i = 0;
#if KELTO_SSE2_LOOPS
  if (kelto::detail::RunsSse2()) pairs = CrLfPairsInBlocks(chars, size, i);
#endif
  for (; i + 1 < size; ++i) {
    if (chars[i] == u'\r' && chars[i + 1] == u'\n') ++pairs;
  }
  return pairs;
}

// The units from Begin to End of the text that is First and then Second.
struct Part {
  std::u16string_view First;
  std::u16string_view Second;
  std::size_t Pairs() const {
    const bool across =
        !First.empty() && !Second.empty() && First.back() == u'\r' && Second.front() == u'\n';
    return CrLfPairs(First) + CrLfPairs(Second) + (across ? 1 : 0);
  }
};

Part PartOf(std::u16string_view first, std::u16string_view second, std::size_t begin,
            std::size_t end) {
  const std::size_t split = first.size();
  const std::size_t first_begin = std::min(begin, split);
  const std::size_t second_begin = std::max(begin, split);
  return {first.substr(first_begin, std::min(end, split) - first_begin),
          second.substr(second_begin - split, std::max(end, split) - second_begin)};
}

// The parts of a copy on several threads: where each begins in the text
// and in what is written.
struct PartedCopy {
  std::u16string_view first;
  std::u16string_view second;
  char16_t* out = nullptr;
  std::array<std::size_t, kMostThreads + 1> begins{};
  std::array<std::size_t, kMostThreads + 1> places{};
  Part PartAt(unsigned i) const { return PartOf(first, second, begins[i], begins[i + 1]); }
};

}  // namespace

char16_t* WriteForClipboard(std::u16string_view first, std::u16string_view second, char16_t* out,
                            std::size_t part_units) {
  const std::size_t size = first.size() + second.size();
  const unsigned parts = PartsFor(size, part_units);
  if (parts <= 1) return WriteInOne(first, second, out);
  PartedCopy copy{first, second, out};
  const auto at = [first, second](std::size_t q) {
    return q < first.size() ? first[q] : second[q - first.size()];
  };
  copy.begins[parts] = size;
  for (unsigned i = 1; i < parts; ++i) {
    std::size_t begin = size / parts * i;
    // A CR LF stays in one part, so that each part is written on its own.
    if (at(begin - 1) == u'\r' && at(begin) == u'\n') ++begin;
    copy.begins[i] = begin;
  }
  // The size of each part's copy first, and from them the places.
  RunParts(parts, [&copy](unsigned i) {
    copy.places[i + 1] = copy.begins[i + 1] - copy.begins[i] - copy.PartAt(i).Pairs();
  });
  for (unsigned i = 1; i <= parts; ++i) copy.places[i] += copy.places[i - 1];
  RunParts(parts, [&copy](unsigned i) {
    const Part part = copy.PartAt(i);
    WriteInOne(part.First, part.Second, copy.out + copy.places[i]);
  });
  const std::size_t written = copy.places[parts];
  return out + written;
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
