#pragma once

// The editor's layout (Layout.h) and character rules (Characters.h) on Qt:
// QTextLayout lays out each piece, QChar and QTextBoundaryFinder answer for
// the characters.

#include <QList>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "Characters.h"
#include "Layout.h"

class QAbstractScrollArea;
class QPainter;

namespace textedit::qt {

// The document margin of Qt's own text edits.
inline constexpr int kMargin = 4;

class QtCharacterRules final : public CharacterRules {
 public:
  bool IsSpace(char16_t C) const override;
  bool IsLetterNumberOrMark(char16_t C) const override;
  std::ptrdiff_t NextBoundary(std::u16string_view Window, std::ptrdiff_t At) const override;
  std::ptrdiff_t PreviousBoundary(std::u16string_view Window, std::ptrdiff_t At) const override;
  bool IsBoundary(std::u16string_view Window, std::ptrdiff_t At) const override;
  bool JoinsAcross(char16_t Before, char16_t After) const override;
};

// A drawing on a painter; the selection in the colours given.
class PainterSurface final : public Surface {
 public:
  PainterSurface(QPainter& Painter, QTextCharFormat Selected)
      : painter_(Painter), selected_(std::move(Selected)) {}
  QPainter& Painter() const { return painter_; }
  const QTextCharFormat& Selected() const { return selected_; }

 private:
  QPainter& painter_;
  QTextCharFormat selected_;
};

// Word wrap: lines wrap at word boundaries, and anywhere inside a word that
// does not fit. Without it a line breaks only at its line breaks.
enum class Wrap : std::uint8_t { None, Words };

class QtLayouter final : public Layouter {
 public:
  // The view's font and its viewport's size.
  explicit QtLayouter(const QAbstractScrollArea& View) : view_(View) {}

  void SetWrap(Wrap Mode) { wrap_ = Mode; }
  // The pre-edit text and its formats (indexes inside it).
  void SetPreedit(const QString& Text, const QList<QTextLayout::FormatRange>& Formats) {
    preedit_ = Text;
    formats_ = Formats;
  }

  std::shared_ptr<const LaidOutPiece> LayOut(std::u16string_view Text, std::u16string_view Head,
                                             std::ptrdiff_t Preedit,
                                             const ItemState& At) const override;
  std::ptrdiff_t LongestPiece() const override;
  double Width() const override;
  std::ptrdiff_t CharsPerLine() const override;
  int ViewLines() const override;
  double ViewHeight() const override;
  double TopMargin() const override { return kMargin; }

  int LayoutWidth() const;

 private:
  const QAbstractScrollArea& view_;
  Wrap wrap_ = Wrap::Words;
  QString preedit_;
  QList<QTextLayout::FormatRange> formats_;
};

}  // namespace textedit::qt
