#include "TextBuffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "kelto_processor.h"

#if KELTO_SSE2_LOOPS
#include <emmintrin.h>
#endif

namespace textedit {
namespace {

// Whether a paragraph starts at Q (0 < Q <= Size) of the text that CharAt reads.
template <typename CharAt>
bool StartsParagraph(std::ptrdiff_t q, std::ptrdiff_t size, const CharAt& at) {
  const char16_t before = at(q - 1);
  if (before == u'\r') return q == size || at(q) != u'\n';
  return before == u'\n' || before == u'\u2028' || before == u'\u2029';
}

#if KELTO_SSE2_LOOPS

// Where the break characters lie in the eight units at Chars: two bits a unit.
KELTO_SSE2_TARGET unsigned BreakBits(const char16_t* chars) {
  const __m128i cr = _mm_set1_epi16(u'\r');
  const __m128i lf = _mm_set1_epi16(u'\n');
  const __m128i separators = _mm_set1_epi16(static_cast<short>(0x2028));  // and U+2029
  const __m128i low_bit = _mm_set1_epi16(static_cast<short>(0xFFFE));
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars));
  const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                                   _mm_cmpeq_epi16(_mm_and_si128(v, low_bit), separators));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// NextBreakChar in blocks of eight: the break character, or where fewer
// than eight units are left.
KELTO_SSE2_TARGET std::ptrdiff_t SkipBlocks(const char16_t* chars, std::ptrdiff_t from,
                                            std::ptrdiff_t size) {
  for (; size - from >= 8; from += 8) {
    const unsigned bits = BreakBits(chars + from);
    if (bits != 0) return from + __builtin_ctz(bits) / 2;
  }
  return from;
}

// BreakChars of the whole blocks of eight; From: where they end.
KELTO_SSE2_TARGET std::size_t CountInBlocks(const char16_t* chars, std::ptrdiff_t& from,
                                            std::ptrdiff_t size) {
  std::size_t count = 0;
  for (; size - from >= 8; from += 8) {
    // Most blocks hold none, and without a popcount instruction the count
    // is a call.
    const unsigned bits = BreakBits(chars + from);
    if (bits != 0) count += static_cast<std::size_t>(__builtin_popcount(bits)) / 2;
  }
  return count;
}

#endif

// Where the next break character at or after From lies (Size when none).
// Most text has none for dozens of characters, so blocks of eight are
// skipped in one test.
std::ptrdiff_t NextBreakChar(const char16_t* chars, std::ptrdiff_t from, std::ptrdiff_t size) {
#if KELTO_SSE2_LOOPS
  if (kelto::detail::RunsSse2()) from = SkipBlocks(chars, from, size);
#endif
  while (from < size && !TextBuffer::IsBreakChar(chars[from])) ++from;
  return from;
}

// How many break characters Chars[0, Size) holds: at least as many as the
// paragraphs that start in it, so that their index can be reserved at once
// (a vector that grows by doubling would hold its old block and the new one
// at the same time).
std::size_t BreakChars(const char16_t* chars, std::ptrdiff_t size) {
  std::size_t count = 0;
  std::ptrdiff_t from = 0;
#if KELTO_SSE2_LOOPS
  if (kelto::detail::RunsSse2()) count = CountInBlocks(chars, from, size);
#endif
  for (; from < size; ++from) {
    if (TextBuffer::IsBreakChar(chars[from])) ++count;
  }
  return count;
}

// The paragraph starts of Chars[0, Size) into Starts, which is empty and
// has room for one more than the break characters there (BreakChars).
void IndexParagraphs(const char16_t* chars, std::ptrdiff_t size,
                     std::vector<std::ptrdiff_t>& starts) noexcept {
  starts.push_back(0);
  const auto at = [chars](std::ptrdiff_t q) { return chars[q]; };
  for (std::ptrdiff_t q = NextBreakChar(chars, 0, size) + 1; q <= size;
       q = NextBreakChar(chars, q, size) + 1) {
    if (StartsParagraph(q, size, at)) starts.push_back(q);
  }
}

std::size_t Bytes(std::ptrdiff_t units) {
  return static_cast<std::size_t>(units) * sizeof(char16_t);
}

}  // namespace

void TextBuffer::MoveGap(std::ptrdiff_t pos) const noexcept {
  if (gap_ == 0 || pos == gapStart_) {
    gapStart_ = pos;
    return;
  }
  char16_t* const chars = text_.data();
  if (pos < gapStart_) {
    std::memmove(chars + pos + gap_, chars + pos, Bytes(gapStart_ - pos));
  } else {
    std::memmove(chars + gapStart_, chars + gapStart_ + gap_, Bytes(pos - gapStart_));
  }
  gapStart_ = pos;
}

std::u16string_view TextBuffer::Text() const {
  MoveGap(Size());  // the gap stays, behind the text, for the next edit
  return {text_.data(), static_cast<std::size_t>(Size())};
}

TextBuffer::Pieces TextBuffer::Span(std::ptrdiff_t pos, std::ptrdiff_t length) const {
  length = std::min(length, Size() - pos);
  const std::u16string_view all(text_);
  const auto at = [&all](std::ptrdiff_t from, std::ptrdiff_t units) {
    return all.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(units));
  };
  if (pos + length <= gapStart_) return {at(pos, length), {}};
  if (pos >= gapStart_) return {at(pos + gap_, length), {}};
  return {at(pos, gapStart_ - pos), at(gapStart_ + gap_, pos + length - gapStart_)};
}

std::u16string TextBuffer::Mid(std::ptrdiff_t pos, std::ptrdiff_t length) const {
  const Pieces pieces = Span(pos, length);
  std::u16string out;
  out.reserve(pieces.First.size() + pieces.Second.size());
  out.append(pieces.First);
  out.append(pieces.Second);
  return out;
}

std::ptrdiff_t TextBuffer::ParagraphOf(std::ptrdiff_t pos) const {
  // The last paragraph whose start is at or before Pos.
  std::ptrdiff_t low = 0;
  std::ptrdiff_t high = ParagraphCount();
  while (low < high) {
    const std::ptrdiff_t middle = low + (high - low) / 2;
    if (ParagraphStart(middle) <= pos) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low - 1;
}

void TextBuffer::MoveShift(std::ptrdiff_t to) noexcept {
  std::ptrdiff_t* const starts = starts_.data();
  for (std::ptrdiff_t i = shiftFrom_; i < to; ++i) starts[i] += shift_;
  for (std::ptrdiff_t i = to; i < shiftFrom_; ++i) starts[i] -= shift_;
  shiftFrom_ = to;
}

std::ptrdiff_t TextBuffer::ParagraphEnd(std::ptrdiff_t paragraph) const {
  if (paragraph + 1 >= ParagraphCount()) return Size();
  const std::ptrdiff_t next = ParagraphStart(paragraph + 1);
  const bool crlf = next >= 2 && At(next - 1) == u'\n' && At(next - 2) == u'\r';
  return next - (crlf ? 2 : 1);
}

void TextBuffer::Replace(std::ptrdiff_t pos, std::ptrdiff_t length, std::u16string_view with) {
  const auto with_size = static_cast<std::ptrdiff_t>(with.size());
  const std::ptrdiff_t delta = with_size - length;
  const std::ptrdiff_t size = Size() + delta;
  const auto at = [&](std::ptrdiff_t q) {
    if (q < pos) return At(q);
    if (q < pos + with_size) return with[static_cast<std::size_t>(q - pos)];
    return At(q - delta);
  };
  // Whether a paragraph starts at Q depends on the characters before and at
  // Q, so only the starts in [Pos, Pos + With.size()] can change: those in
  // [First, Rest) give way to Added, and the ones behind move by Delta.
  std::vector<std::ptrdiff_t> added;
  for (std::ptrdiff_t q = std::max<std::ptrdiff_t>(pos, 1); q <= pos + with_size; ++q) {
    if (StartsParagraph(q, size, at)) added.push_back(q);
  }
  const std::ptrdiff_t first_index = ParagraphOf(std::max<std::ptrdiff_t>(pos, 1) - 1) + 1;
  const std::ptrdiff_t rest_index = ParagraphOf(pos + length) + 1;
  const std::ptrdiff_t old_count = ParagraphCount();
  const std::ptrdiff_t count =
      old_count - (rest_index - first_index) + static_cast<std::ptrdiff_t>(added.size());
  // Room first: for the index, and a larger gap. Each may throw; nothing
  // has changed yet.
  starts_.reserve(static_cast<std::size_t>(count));
  if (gap_ + length < with_size) {
    const std::ptrdiff_t old_size = Size();
    // What the edit needs, and room for the edits after it.
    const std::ptrdiff_t room = with_size - length + RoomFor(size);
    const auto total = static_cast<std::size_t>(old_size + room);
    if (total <= text_.capacity()) {
      // The block has the room behind the text already (a write reserves
      // it and touches it only now): no copy of the text.
      const std::size_t behind = text_.size() - static_cast<std::size_t>(gapStart_ + gap_);
      text_.resize(total);
      char16_t* const chars = text_.data();
      std::memmove(chars + total - behind, chars + gapStart_ + gap_,
                   Bytes(static_cast<std::ptrdiff_t>(behind)));
      gap_ = room;
    } else {
      std::u16string grown;
      grown.reserve(static_cast<std::size_t>(old_size + room));
      grown.append(text_, 0, static_cast<std::size_t>(gapStart_));
      grown.resize(static_cast<std::size_t>(gapStart_ + room));
      grown.append(text_, static_cast<std::size_t>(gapStart_ + gap_));
      text_.swap(grown);
      gap_ = room;
    }
  }
  MoveGap(pos);
  gap_ += length;
  if (!with.empty()) std::memcpy(text_.data() + gapStart_, with.data(), Bytes(with_size));
  gapStart_ += with_size;
  gap_ -= with_size;
  // In place, within the room reserved; the starts behind the edit take
  // its length through the shift.
  MoveShift(rest_index);
  if (count > old_count) starts_.resize(static_cast<std::size_t>(count));
  std::ptrdiff_t* const index = starts_.data();
  const std::ptrdiff_t moved_to = first_index + static_cast<std::ptrdiff_t>(added.size());
  std::memmove(index + moved_to, index + rest_index,
               static_cast<std::size_t>(old_count - rest_index) * sizeof(std::ptrdiff_t));
  std::copy(added.cbegin(), added.cend(), index + first_index);
  if (count < old_count) starts_.resize(static_cast<std::size_t>(count));
  shiftFrom_ = moved_to;
  shift_ = moved_to < count ? shift_ + delta : 0;
}

void TextBuffer::Swap(std::u16string& storage, std::ptrdiff_t size) {
  const char16_t* const chars = storage.data();
  std::vector<std::ptrdiff_t> starts;
  starts.reserve(BreakChars(chars, size) + 1);
  IndexParagraphs(chars, size, starts);
  // Spare capacity joins the gap, up to the room that a write leaves: it is
  // within the block, so this allocates nothing, and the memory beyond is
  // not touched (a mostly non-ASCII text leaves much of its block unused).
  const auto size_units = static_cast<std::size_t>(size);
  storage.resize(
      std::max(storage.size(),
               std::min(storage.capacity(), size_units + static_cast<std::size_t>(kWriteRoom))));
  MoveGap(Size());
  text_.resize(static_cast<std::size_t>(Size()));  // the old text without its gap
  std::swap(text_, storage);
  gapStart_ = size;
  gap_ = static_cast<std::ptrdiff_t>(text_.size()) - size;
  starts_.swap(starts);
  shiftFrom_ = ParagraphCount();
  shift_ = 0;
}

void TextBuffer::Rewrite(const Source& text) {
  assert(HasRoomFor(text));
  std::vector<std::ptrdiff_t> starts;
  starts.reserve(static_cast<std::size_t>(text.Breaks()) + 1);  // the last thing that may throw
  const std::size_t capacity = text_.capacity();
  text_.clear();
  text.Append(text_);  // within the capacity: no allocation
  assert(text_.capacity() == capacity);
  const auto size = static_cast<std::ptrdiff_t>(text_.size());
  assert(BreakChars(text_.data(), size) < starts.capacity());
  IndexParagraphs(text_.data(), size, starts);
  // The gap that a write leaves (Swap), within the block.
  text_.resize(std::min(capacity, static_cast<std::size_t>(size + kWriteRoom)));
  gapStart_ = size;
  gap_ = static_cast<std::ptrdiff_t>(text_.size()) - size;
  starts_.swap(starts);
  shiftFrom_ = ParagraphCount();
  shift_ = 0;
}

}  // namespace textedit
