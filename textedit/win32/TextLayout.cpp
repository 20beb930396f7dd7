#include "TextLayout.h"

#include <algorithm>
#include <cmath>

namespace textedit::win32 {
namespace {

WORD TypeOf(DWORD Kind, char16_t C) {
  WORD type = 0;
  const auto unit = static_cast<wchar_t>(C);
  GetStringTypeW(Kind, &unit, 1, &type);
  return type;
}

// A mark that belongs to the character before it, or the second half of a
// pair: no caret stops in front of it.
bool Continues(std::u16string_view Window, std::ptrdiff_t At) {
  const auto at = static_cast<std::size_t>(At);
  const char16_t c = Window[at];
  const char16_t before = Window[at - 1];
  if (IsLowSurrogate(c) && IsHighSurrogate(before)) return true;
  if (c == u'\n' && before == u'\r') return true;
  // Joiners and variation selectors, and the combining marks.
  if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)) return true;
  return (TypeOf(CT_CTYPE3, c) & C3_NONSPACING) != 0 && !IsSurrogate(c) && c >= 0x0300;
}

// The layout of a piece through the editor's interface.
class Piece final : public LaidOutPiece {
 public:
  explicit Piece(std::shared_ptr<const UniscribePiece> Laid) : laid_(std::move(Laid)) {}

  std::ptrdiff_t Length() const override { return laid_->Length(); }
  std::ptrdiff_t PreeditIndex() const override { return -1; }
  std::ptrdiff_t PreeditLength() const override { return 0; }
  int LineCount() const override { return laid_->LineCount(); }
  std::ptrdiff_t LineStart(int Line) const override { return laid_->LineStart(Line); }
  std::ptrdiff_t LineLength(int Line) const override { return laid_->LineLength(Line); }
  double LineHeight(int Line) const override { return laid_->LineHeight(Line); }
  double LineTop(int Line) const override { return laid_->LineTop(Line); }
  double NaturalWidth(int Line) const override { return laid_->NaturalWidth(Line); }
  int LineOf(std::ptrdiff_t Index) const override { return laid_->LineOf(Index); }
  double XOf(int Line, std::ptrdiff_t Index) const override { return laid_->XOf(Line, Index); }
  // Uniscribe's items follow from the piece's text alone.
  ItemState Behind(int /*Line*/) const override { return {}; }
  std::ptrdiff_t IndexAt(int Line, double X) const override {
    return laid_->IndexAt(Line, static_cast<int>(std::lround(X)));
  }
  const UniscribePiece& Laid() const { return *laid_; }
  void Draw(Surface& Target, PointF Origin, std::ptrdiff_t SelectionStart,
            std::ptrdiff_t SelectionEnd, RectF Clip) const override {
    const auto& surface = static_cast<const DcSurface&>(Target);
    const RECT clip{static_cast<LONG>(std::floor(Clip.Left)),
                    static_cast<LONG>(std::floor(Clip.Top)),
                    static_cast<LONG>(std::ceil(Clip.Left + Clip.Width)),
                    static_cast<LONG>(std::ceil(Clip.Top + Clip.Height))};
    laid_->Draw(
        surface.Dc(),
        POINT{static_cast<LONG>(std::lround(Origin.X)), static_cast<LONG>(std::lround(Origin.Y))},
        SelectionStart, SelectionEnd, clip, surface.Colors());
  }

 private:
  std::shared_ptr<const UniscribePiece> laid_;
};

}  // namespace

bool DrawnAlike(const LaidOutPiece& A, int Line, const LaidOutPiece& B, int Other_line) {
  if (&A == &B && Line == Other_line) return true;
  return static_cast<const Piece&>(A).Laid().DrawsAlike(Line, static_cast<const Piece&>(B).Laid(),
                                                        Other_line);
}

bool Win32CharacterRules::IsSpace(char16_t C) const {
  return C == u'\r' || C == u'\n' || C == 0x2028 || C == 0x2029 ||
         (!IsSurrogate(C) && (TypeOf(CT_CTYPE1, C) & C1_SPACE) != 0);
}

bool Win32CharacterRules::IsLetterNumberOrMark(char16_t C) const {
  // The halves of a pair count as letters: a word runs on through them.
  if (IsSurrogate(C)) return true;
  if ((TypeOf(CT_CTYPE1, C) & (C1_ALPHA | C1_DIGIT)) != 0) return true;
  return (TypeOf(CT_CTYPE3, C) & (C3_NONSPACING | C3_DIACRITIC | C3_VOWELMARK)) != 0 && C >= 0x0300;
}

bool Win32CharacterRules::IsBoundary(std::u16string_view Window, std::ptrdiff_t At) const {
  const auto size = static_cast<std::ptrdiff_t>(Window.size());
  if (At <= 0 || At >= size) return true;
  return !Continues(Window, At);
}

// The scripts whose letters join: Arabic, Syriac, N'Ko, Mongolian and the
// Arabic presentation forms, and the zero-width joiner.
bool Win32CharacterRules::JoinsAcross(char16_t Before, char16_t After) const {
  const auto joins = [](char16_t c) {
    return (c >= 0x0600 && c <= 0x08FF) || (c >= 0x1800 && c <= 0x18AF) || c == 0x200D ||
           (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
  };
  return joins(Before) || joins(After);
}

std::ptrdiff_t Win32CharacterRules::NextBoundary(std::u16string_view Window,
                                                 std::ptrdiff_t At) const {
  const auto size = static_cast<std::ptrdiff_t>(Window.size());
  std::ptrdiff_t next = std::min(size, At + 1);
  while (next < size && !IsBoundary(Window, next)) ++next;
  return next;
}

std::ptrdiff_t Win32CharacterRules::PreviousBoundary(std::u16string_view Window,
                                                     std::ptrdiff_t At) const {
  std::ptrdiff_t previous = std::max<std::ptrdiff_t>(0, At - 1);
  while (previous > 0 && !IsBoundary(Window, previous)) --previous;
  return previous;
}

void Win32Layouter::SetView(int Width, int Height, int Margin) {
  margin_ = Margin;
  height_ = std::max(1, Height);
  layouter_.SetWidth(std::max(16, Width - 2 * Margin));
}

std::shared_ptr<const LaidOutPiece> Win32Layouter::LayOut(std::u16string_view Text,
                                                          std::u16string_view Head,
                                                          std::ptrdiff_t /*Preedit*/,
                                                          const ItemState& /*At*/) const {
  // An input method shows its composition in a window of its own at the
  // caret; none is laid out inside the text.
  return std::make_shared<Piece>(layouter_.LayOut(Text, Head));
}

std::ptrdiff_t Win32Layouter::CharsPerLine() const {
  return std::max(8, layouter_.Width() / std::max(1, Fonts().AverageWidth()));
}

int Win32Layouter::ViewLines() const {
  return std::max(1, (height_ - margin_) / std::max(1, LineHeight()));
}

}  // namespace textedit::win32
