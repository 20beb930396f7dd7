#pragma once

// The editor's layout (Layout.h) and character rules (Characters.h) on
// Windows: Uniscribe's layout of each piece (UniscribeLayout.h), and the
// character classes of GetStringTypeW.

#include <cstdint>
#include <memory>
#include <string_view>

#include "Characters.h"
#include "Layout.h"
#include "UniscribeLayout.h"

namespace textedit::win32 {

// The margin between the text area's edge and its text, at 96 dots per
// inch (the edit control's: one average character width is more).
inline constexpr int kMargin = 2;

class Win32CharacterRules final : public CharacterRules {
 public:
  bool IsSpace(char16_t C) const override;
  bool IsLetterNumberOrMark(char16_t C) const override;
  std::ptrdiff_t NextBoundary(std::u16string_view Window, std::ptrdiff_t At) const override;
  std::ptrdiff_t PreviousBoundary(std::u16string_view Window, std::ptrdiff_t At) const override;
  bool IsBoundary(std::u16string_view Window, std::ptrdiff_t At) const override;
  bool JoinsAcross(char16_t Before, char16_t After) const override;
};

// A drawing into a device context; the selection in the colours given.
class DcSurface final : public Surface {
 public:
  DcSurface(HDC Dc, const UniscribePiece::Colors& In) : dc_(Dc), colors_(In) {}
  HDC Dc() const { return dc_; }
  const UniscribePiece::Colors& Colors() const { return colors_; }

 private:
  HDC dc_;
  UniscribePiece::Colors colors_;
};

// Whether line Line of A is drawn exactly as line Other_line of B is, each
// from its own left edge and top (both laid out by a Win32Layouter).
bool DrawnAlike(const LaidOutPiece& A, int Line, const LaidOutPiece& B, int Other_line);

class Win32Layouter final : public Layouter {
 public:
  explicit Win32Layouter(std::shared_ptr<const FontChain> Fonts) : layouter_(std::move(Fonts)) {}

  void SetFonts(std::shared_ptr<const FontChain> Fonts) { layouter_.SetFonts(std::move(Fonts)); }
  // The text area's client size in pixels and its margin.
  void SetView(int Width, int Height, int Margin);
  int Margin() const { return margin_; }
  int LayoutWidth() const { return layouter_.Width(); }
  const FontChain& Fonts() const { return layouter_.Fonts(); }
  // The height of one line of the form's font.
  int LineHeight() const { return Fonts().Ascent(0) + Fonts().Descent(0); }

  std::shared_ptr<const LaidOutPiece> LayOut(std::u16string_view Text, std::u16string_view Head,
                                             std::ptrdiff_t Preedit,
                                             const ItemState& At) const override;
  // Uniscribe's items have no length of their own: a piece of any length.
  std::ptrdiff_t LongestPiece() const override { return PTRDIFF_MAX; }
  // A quarter more than the lines asked for: a line breaks the same way
  // whatever follows the piece's last two lines (left out of a cut piece),
  // so a piece that holds too few lines only means one more.
  std::ptrdiff_t PieceQuarters() const override { return 5; }
  double Width() const override { return LayoutWidth(); }
  std::ptrdiff_t CharsPerLine() const override;
  int ViewLines() const override;
  double ViewHeight() const override { return height_; }
  double TopMargin() const override { return margin_; }

 private:
  UniscribeLayouter layouter_;
  int height_ = 0;
  int margin_ = kMargin;
};

}  // namespace textedit::win32
