#include "fakes.h"

#include <algorithm>
#include <new>

namespace textedit::testing {
namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Whether At (0 < At < Window.size()) parts one character.
bool Inside(std::u16string_view window, std::ptrdiff_t at) {
  const auto i = static_cast<std::size_t>(at);
  if (IsHighSurrogate(window[i - 1]) && IsLowSurrogate(window[i])) return true;
  return window[i] == u'\u0301' && IsAsciiLetter(window[i - 1]);
}

class FixedPiece final : public LaidOutPiece {
 public:
  FixedPiece(std::ptrdiff_t length, std::vector<std::ptrdiff_t> starts)
      : length_(length), starts_(std::move(starts)) {}
  std::ptrdiff_t Length() const override { return length_; }
  std::ptrdiff_t PreeditIndex() const override { return -1; }
  std::ptrdiff_t PreeditLength() const override { return 0; }
  int LineCount() const override { return static_cast<int>(starts_.size()); }
  std::ptrdiff_t LineStart(int line) const override { return starts_[Index(line)]; }
  std::ptrdiff_t LineLength(int line) const override {
    const std::size_t next = Index(line) + 1;
    return (next < starts_.size() ? starts_[next] : length_) - starts_[Index(line)];
  }
  double LineHeight(int) const override { return FixedLayouter::kLineHeight; }
  double LineTop(int line) const override { return line * FixedLayouter::kLineHeight; }
  double NaturalWidth(int line) const override { return static_cast<double>(LineLength(line)); }
  int LineOf(std::ptrdiff_t index) const override {
    const auto after = std::upper_bound(starts_.cbegin(), starts_.cend(), index);
    return std::max(0, static_cast<int>(after - starts_.cbegin()) - 1);
  }
  double XOf(int line, std::ptrdiff_t index) const override {
    return static_cast<double>(index - LineStart(line));
  }
  std::ptrdiff_t IndexAt(int line, double x) const override {
    const auto column = static_cast<std::ptrdiff_t>(std::max(0.0, x + 0.5));
    return LineStart(line) + std::min(column, LineLength(line));
  }
  ItemState Behind(int) const override { return {}; }
  void Draw(Surface&, PointF, std::ptrdiff_t, std::ptrdiff_t, RectF) const override {}

 private:
  static std::size_t Index(int line) { return static_cast<std::size_t>(line); }
  std::ptrdiff_t length_;
  std::vector<std::ptrdiff_t> starts_;
};

}  // namespace

bool AsciiRules::IsSpace(char16_t c) const {
  return c == u' ' || c == u'\t' || TextBuffer::IsBreakChar(c);
}

bool AsciiRules::IsLetterNumberOrMark(char16_t c) const {
  return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'\u0301';
}

std::ptrdiff_t AsciiRules::NextBoundary(std::u16string_view window, std::ptrdiff_t at) const {
  const auto size = static_cast<std::ptrdiff_t>(window.size());
  if (at >= size) return -1;
  ++at;
  while (at < size && Inside(window, at)) ++at;
  return at;
}

std::ptrdiff_t AsciiRules::PreviousBoundary(std::u16string_view window, std::ptrdiff_t at) const {
  if (at <= 0) return -1;
  --at;
  while (at > 0 && Inside(window, at)) --at;
  return at;
}

bool AsciiRules::IsBoundary(std::u16string_view window, std::ptrdiff_t at) const {
  return at <= 0 || at >= static_cast<std::ptrdiff_t>(window.size()) || !Inside(window, at);
}

std::vector<std::ptrdiff_t> FixedLineStarts(std::u16string_view text, std::ptrdiff_t width) {
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  const auto space = [&text](std::ptrdiff_t i) {
    return text[static_cast<std::size_t>(i)] == u' ';
  };
  std::vector<std::ptrdiff_t> starts{0};
  std::ptrdiff_t start = 0;
  for (;;) {
    std::ptrdiff_t end = start + width;
    if (end >= size) break;
    // Spaces at the end of a line hang beyond its width.
    while (end < size && space(end)) ++end;
    if (end == size) break;
    if (!space(end - 1)) {
      // Back to the last word start in the line; without one, the word is cut.
      std::ptrdiff_t word = end - 1;
      while (word > start && !(space(word - 1) && !space(word))) --word;
      if (word > start) end = word;
    }
    starts.push_back(end);
    start = end;
  }
  return starts;
}

std::shared_ptr<const LaidOutPiece> FixedLayouter::LayOut(std::u16string_view text,
                                                          std::u16string_view /*head*/,
                                                          std::ptrdiff_t /*preedit*/,
                                                          const ItemState& /*at*/) const {
  if (outOfMemory_) throw std::bad_alloc();
  laidOut_ += static_cast<std::ptrdiff_t>(text.size());
  return std::make_shared<FixedPiece>(static_cast<std::ptrdiff_t>(text.size()),
                                      FixedLineStarts(text, width_));
}

}  // namespace textedit::testing
