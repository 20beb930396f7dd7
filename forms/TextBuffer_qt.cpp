#include "TextBuffer_qt.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace forms::backend {
namespace {

// Whether a paragraph starts at Q (0 < Q <= Size) of the text that CharAt reads.
template <typename CharAt>
bool StartsParagraph(qsizetype q, qsizetype size, const CharAt& at) {
  const QChar before = at(q - 1);
  if (before == u'\r') return q == size || at(q) != u'\n';
  return before == u'\n' || before == QChar::LineSeparator || before == QChar::ParagraphSeparator;
}

// Where the next break character at or after From lies (Size when none).
// Most text has none for dozens of characters, so blocks of eight are
// skipped in one test.
qsizetype NextBreakChar(const QChar* chars, qsizetype from, qsizetype size) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi16(u'\r');
  const __m128i lf = _mm_set1_epi16(u'\n');
  const __m128i separators = _mm_set1_epi16(static_cast<short>(0x2028));  // and U+2029
  const __m128i low_bit = _mm_set1_epi16(static_cast<short>(0xFFFE));
  while (size - from >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + from));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                                     _mm_cmpeq_epi16(_mm_and_si128(v, low_bit), separators));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    from += 8;
  }
#endif
  while (from < size && !TextBuffer::IsBreakChar(chars[from])) ++from;
  return from;
}

}  // namespace

void TextBuffer::MoveGap(qsizetype pos) const noexcept {
  if (gap_ == 0 || pos == gapStart_) {
    gapStart_ = pos;
    return;
  }
  // Not data(), which would copy a shared text: the gap exists only in a
  // text of our own (see Replace).
  auto* chars = const_cast<QChar*>(text_.constData());
  if (pos < gapStart_) {
    std::memmove(chars + pos + gap_, chars + pos,
                 static_cast<std::size_t>(gapStart_ - pos) * sizeof(QChar));
  } else {
    std::memmove(chars + gapStart_, chars + gapStart_ + gap_,
                 static_cast<std::size_t>(pos - gapStart_) * sizeof(QChar));
  }
  gapStart_ = pos;
}

const QString& TextBuffer::Text() const {
  if (gap_ > 0) {
    MoveGap(Size());
    text_.truncate(Size());  // keeps the allocation for the next gap
    gap_ = 0;
  }
  return text_;
}

QString TextBuffer::Mid(qsizetype pos, qsizetype length) const {
  length = std::min(length, Size() - pos);  // as QString::mid, cut at the end
  if (pos + length <= gapStart_) return text_.mid(pos, length);
  if (pos >= gapStart_) return text_.mid(pos + gap_, length);
  QString out;
  out.reserve(length);
  out.append(text_.constData() + pos, gapStart_ - pos);
  out.append(text_.constData() + gapStart_ + gap_, pos + length - gapStart_);
  return out;
}

qsizetype TextBuffer::ParagraphOf(qsizetype pos) const {
  // The last paragraph whose start is at or before Pos.
  qsizetype low = 0;
  qsizetype high = starts_.size();
  while (low < high) {
    const qsizetype middle = low + (high - low) / 2;
    if (ParagraphStart(middle) <= pos) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low - 1;
}

void TextBuffer::MoveShift(qsizetype to) noexcept {
  qsizetype* const starts = starts_.data();
  for (qsizetype i = shiftFrom_; i < to; ++i) starts[i] += shift_;
  for (qsizetype i = to; i < shiftFrom_; ++i) starts[i] -= shift_;
  shiftFrom_ = to;
}

qsizetype TextBuffer::ParagraphEnd(qsizetype paragraph) const {
  if (paragraph + 1 >= starts_.size()) return Size();
  const qsizetype next = ParagraphStart(paragraph + 1);
  const bool crlf = next >= 2 && At(next - 1) == u'\n' && At(next - 2) == u'\r';
  return next - (crlf ? 2 : 1);
}

void TextBuffer::Replace(qsizetype pos, qsizetype length, QStringView with) {
  const qsizetype delta = with.size() - length;
  const qsizetype size = Size() + delta;
  const auto at = [&](qsizetype q) {
    if (q < pos) return At(q);
    if (q < pos + with.size()) return with.at(q - pos);
    return At(q - delta);
  };
  // Whether a paragraph starts at Q depends on the characters before and at
  // Q, so only the starts in [Pos, Pos + With.size()] can change: those in
  // [First, Rest) give way to Added, and the ones behind move by Delta.
  QList<qsizetype> added;
  for (qsizetype q = std::max<qsizetype>(pos, 1); q <= pos + with.size(); ++q) {
    if (StartsParagraph(q, size, at)) added.append(q);
  }
  const qsizetype first_index = ParagraphOf(std::max<qsizetype>(pos, 1) - 1) + 1;
  const qsizetype rest_index = ParagraphOf(pos + length) + 1;
  const qsizetype old_count = starts_.size();
  const qsizetype count = old_count - (rest_index - first_index) + added.size();
  // Room first: for the index, and a larger gap or a text of our own (not
  // shared with a reader's copy). Each may throw; nothing has changed yet.
  starts_.reserve(count);
  if (gap_ + length < with.size() || !text_.isDetached()) {
    const qsizetype old_size = Size();
    const qsizetype room = std::max({with.size() - length, qsizetype{4096}, old_size / 16});
    QString grown;
    grown.reserve(old_size + room);
    grown.append(text_.constData(), gapStart_);
    grown.resize(gapStart_ + room);
    grown.append(text_.constData() + gapStart_ + gap_, old_size - gapStart_);
    text_.swap(grown);
    gap_ = room;
  }
  MoveGap(pos);
  gap_ += length;
  if (!with.isEmpty()) {
    auto* chars = const_cast<QChar*>(text_.constData());
    std::memcpy(chars + gapStart_, with.data(),
                static_cast<std::size_t>(with.size()) * sizeof(QChar));
  }
  gapStart_ += with.size();
  gap_ -= with.size();
  // In place, within the room reserved; the starts behind the edit take
  // its length through the shift.
  MoveShift(rest_index);
  if (count > old_count) starts_.resize(count);
  qsizetype* const index = starts_.data();
  const qsizetype moved_to = first_index + added.size();
  std::memmove(index + moved_to, index + rest_index,
               static_cast<std::size_t>(old_count - rest_index) * sizeof(qsizetype));
  std::copy(added.cbegin(), added.cend(), index + first_index);
  if (count < old_count) starts_.resize(count);
  shiftFrom_ = moved_to;
  shift_ = moved_to < count ? shift_ + delta : 0;
}

QString TextBuffer::Exchange(QString text) {
  QList<qsizetype> starts{0};
  const QChar* const chars = text.constData();
  const qsizetype size = text.size();
  const auto at = [chars](qsizetype q) { return chars[q]; };
  for (qsizetype q = NextBreakChar(chars, 0, size) + 1; q <= size;
       q = NextBreakChar(chars, q, size) + 1) {
    if (StartsParagraph(q, size, at)) starts.append(q);
  }
  Text();  // the old text without its gap
  std::swap(text_, text);
  gapStart_ = 0;
  gap_ = 0;
  starts_.swap(starts);
  shiftFrom_ = starts_.size();
  shift_ = 0;
  return text;
}

}  // namespace forms::backend
