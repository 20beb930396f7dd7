#pragma once

// Plain stand-ins for what a toolkit gives the editor's core: ASCII
// character rules, and a layout in which every character is one unit wide
// and every line ten high, lines wrapping after spaces, or anywhere inside
// a word longer than a line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Characters.h"
#include "Document.h"
#include "Layout.h"

namespace textedit::testing {

// Spaces: space, tab and the line breaks; letters and digits: ASCII; a
// character is one code unit, except a surrogate pair and an ASCII letter
// followed by U+0301 (a combining mark), which are one each.
class AsciiRules final : public CharacterRules {
 public:
  bool IsSpace(char16_t C) const override;
  bool IsLetterNumberOrMark(char16_t C) const override;
  std::ptrdiff_t NextBoundary(std::u16string_view Window, std::ptrdiff_t At) const override;
  std::ptrdiff_t PreviousBoundary(std::u16string_view Window, std::ptrdiff_t At) const override;
  bool IsBoundary(std::u16string_view Window, std::ptrdiff_t At) const override;
  bool JoinsAcross(char16_t, char16_t) const override { return false; }
};

// The starts of the lines of Text laid out at Width (in characters).
std::vector<std::ptrdiff_t> FixedLineStarts(std::u16string_view Text, std::ptrdiff_t Width);

class FixedLayouter final : public Layouter {
 public:
  static constexpr double kLineHeight = 10;

  FixedLayouter(std::ptrdiff_t Width, int Lines) : width_(Width), lines_(Lines) {}
  void SetWidth(std::ptrdiff_t Width) { width_ = Width; }
  // While set, laying out runs out of memory.
  void SetOutOfMemory(bool On) { outOfMemory_ = On; }

  std::shared_ptr<const LaidOutPiece> LayOut(std::u16string_view Text, std::u16string_view Head,
                                             std::ptrdiff_t Preedit,
                                             const ItemState& At) const override;
  std::ptrdiff_t LongestPiece() const override { return PTRDIFF_MAX; }
  double Width() const override { return static_cast<double>(width_); }
  std::ptrdiff_t CharsPerLine() const override { return width_; }
  int ViewLines() const override { return lines_; }
  double ViewHeight() const override { return lines_ * kLineHeight + 4; }
  double TopMargin() const override { return 4; }

  // How many characters all pieces laid out so far held.
  std::ptrdiff_t LaidOut() const { return laidOut_; }

 private:
  std::ptrdiff_t width_;
  int lines_;
  bool outOfMemory_ = false;
  mutable std::ptrdiff_t laidOut_ = 0;
};

// Records what the document tells its view.
class RecordingWatcher final : public DocumentWatcher {
 public:
  void TextChanging(ChangeCause Cause) override { changing.push_back(Cause); }
  void TextChanged(const Change& What) override {
    changed.push_back(What);
    changed.back().Inserted = {};
  }
  std::vector<ChangeCause> changing;
  std::vector<Change> changed;
};

}  // namespace textedit::testing
