#include "TextBuffer_qt.h"

#include <algorithm>
#include <utility>

namespace forms::backend {
namespace {

// Whether a paragraph starts at Q (0 < Q <= Size) of the text that CharAt reads.
template <typename CharAt>
bool StartsParagraph(qsizetype q, qsizetype size, const CharAt& at) {
  const QChar before = at(q - 1);
  if (before == u'\r') return q == size || at(q) != u'\n';
  return before == u'\n' || before == QChar::LineSeparator || before == QChar::ParagraphSeparator;
}

}  // namespace

qsizetype TextBuffer::ParagraphOf(qsizetype pos) const {
  const auto after = std::upper_bound(starts_.cbegin(), starts_.cend(), pos);
  return static_cast<qsizetype>(after - starts_.cbegin()) - 1;
}

qsizetype TextBuffer::ParagraphEnd(qsizetype paragraph) const {
  if (paragraph + 1 >= starts_.size()) return text_.size();
  const qsizetype next = starts_.at(paragraph + 1);
  const bool crlf = next >= 2 && text_.at(next - 1) == u'\n' && text_.at(next - 2) == u'\r';
  return next - (crlf ? 2 : 1);
}

void TextBuffer::Replace(qsizetype pos, qsizetype length, QStringView with) {
  const qsizetype delta = with.size() - length;
  const qsizetype size = text_.size() + delta;
  const auto at = [&](qsizetype q) {
    if (q < pos) return text_.at(q);
    if (q < pos + with.size()) return with.at(q - pos);
    return text_.at(q - delta);
  };
  // Whether a paragraph starts at Q depends on the characters before and at
  // Q, so only starts in [Pos, Pos + With.size()] can change.
  QList<qsizetype> starts;
  const auto first =
      std::lower_bound(starts_.cbegin(), starts_.cend(), std::max<qsizetype>(pos, 1));
  const auto rest = std::upper_bound(first, starts_.cend(), pos + length);
  starts.reserve(starts_.size() + 1);
  starts.append(starts_.cbegin(), first);
  for (qsizetype q = std::max<qsizetype>(pos, 1); q <= pos + with.size(); ++q) {
    if (StartsParagraph(q, size, at)) starts.append(q);
  }
  for (auto it = rest; it != starts_.cend(); ++it) starts.append(*it + delta);
  text_.replace(pos, length, with.data(), with.size());
  starts_.swap(starts);
}

QString TextBuffer::Exchange(QString text) {
  QList<qsizetype> starts{0};
  const QChar* const chars = text.constData();
  const qsizetype size = text.size();
  const auto at = [chars](qsizetype q) { return chars[q]; };
  for (qsizetype q = 1; q <= size; ++q) {
    // Every break character is below U+2030; most characters are above U+000D.
    const char16_t c = chars[q - 1].unicode();
    if ((c <= u'\r' || c >= u'\u2028') && IsBreakChar(chars[q - 1]) &&
        StartsParagraph(q, size, at)) {
      starts.append(q);
    }
  }
  std::swap(text_, text);
  starts_.swap(starts);
  return text;
}

}  // namespace forms::backend
