#include "TextLayout.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace textedit::qt {
namespace {

QString ViewOf(std::u16string_view text) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()),
                              static_cast<qsizetype>(text.size()));
}

// One piece, laid out by QTextLayout.
class QtPiece final : public LaidOutPiece {
 public:
  QtPiece(const QString& text, const QFont& font, QPaintDevice* device)
      : layout_(text, font, device) {}
  QTextLayout& Layout() { return layout_; }

  std::ptrdiff_t Length() const override { return layout_.text().size(); }
  std::ptrdiff_t PreeditIndex() const override { return layout_.preeditAreaPosition(); }
  std::ptrdiff_t PreeditLength() const override { return layout_.preeditAreaText().size(); }
  int LineCount() const override { return layout_.lineCount(); }
  std::ptrdiff_t LineStart(int line) const override { return layout_.lineAt(line).textStart(); }
  std::ptrdiff_t LineLength(int line) const override { return layout_.lineAt(line).textLength(); }
  double LineHeight(int line) const override { return layout_.lineAt(line).height(); }
  double LineTop(int line) const override { return layout_.lineAt(line).y(); }
  double NaturalWidth(int line) const override { return layout_.lineAt(line).naturalTextWidth(); }
  int LineOf(std::ptrdiff_t index) const override {
    return layout_.lineForTextPosition(static_cast<int>(index)).lineNumber();
  }
  double XOf(int line, std::ptrdiff_t index) const override {
    return layout_.lineAt(line).cursorToX(static_cast<int>(index));
  }
  std::ptrdiff_t IndexAt(int line, double x) const override {
    return layout_.lineAt(line).xToCursor(x);
  }
  void Draw(Surface& target, PointF origin, std::ptrdiff_t selection_start,
            std::ptrdiff_t selection_end, RectF clip) const override {
    auto& surface = static_cast<PainterSurface&>(target);
    QList<QTextLayout::FormatRange> selections;
    if (selection_start < selection_end) {
      selections.append({static_cast<int>(selection_start),
                         static_cast<int>(selection_end - selection_start), surface.Selected()});
    }
    const QRectF area(clip.Left, clip.Top, clip.Width, clip.Height);
    QPainter& painter = surface.Painter();
    painter.save();
    painter.setClipRect(area);
    layout_.draw(&painter, QPointF(origin.X, origin.Y), selections, area);
    painter.restore();
  }

 private:
  QTextLayout layout_;
};

}  // namespace

bool QtCharacterRules::IsSpace(char16_t c) const { return QChar(c).isSpace(); }

bool QtCharacterRules::IsLetterNumberOrMark(char16_t c) const {
  const QChar q(c);
  return q.isLetterOrNumber() || q.isMark();
}

std::ptrdiff_t QtCharacterRules::NextBoundary(std::u16string_view window, std::ptrdiff_t at) const {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, ViewOf(window));
  finder.setPosition(at);
  return finder.toNextBoundary();
}

std::ptrdiff_t QtCharacterRules::PreviousBoundary(std::u16string_view window,
                                                  std::ptrdiff_t at) const {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, ViewOf(window));
  finder.setPosition(at);
  return finder.toPreviousBoundary();
}

bool QtCharacterRules::IsBoundary(std::u16string_view window, std::ptrdiff_t at) const {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, ViewOf(window));
  finder.setPosition(at);
  return finder.isAtBoundary();
}

int QtLayouter::LayoutWidth() const {
  return std::max(16, view_.viewport()->width() - 2 * kMargin);
}

std::ptrdiff_t QtLayouter::CharsPerLine() const {
  const qreal average = std::max<qreal>(1, QFontMetricsF(view_.font()).averageCharWidth());
  return std::max<qsizetype>(8, static_cast<qsizetype>(LayoutWidth() / average));
}

int QtLayouter::ViewLines() const {
  const int height = std::max(1, view_.viewport()->height() - kMargin);
  return std::max(1, height / std::max(1, QFontMetrics(view_.font()).lineSpacing()));
}

double QtLayouter::ViewHeight() const { return view_.viewport()->height(); }

std::shared_ptr<const LaidOutPiece> QtLayouter::LayOut(std::u16string_view text,
                                                       std::u16string_view head,
                                                       std::ptrdiff_t preedit) const {
  auto piece = std::make_shared<QtPiece>(
      QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())),
      view_.font(), view_.viewport());
  QTextLayout& layout = piece->Layout();
  QTextOption option;
  option.setWrapMode(wrap_ == Wrap::Words ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                          : QTextOption::NoWrap);
  // The paragraph's direction comes from its first strong character, as Qt
  // finds it for a whole paragraph; a piece from its middle must not decide.
  Qt::LayoutDirection direction = Qt::LeftToRight;
  for (const char16_t c : head) {
    const QChar::Direction d = QChar(c).direction();
    if (d == QChar::DirL) break;
    if (d == QChar::DirR || d == QChar::DirAL) {
      direction = Qt::RightToLeft;
      break;
    }
  }
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  if (preedit >= 0) {
    const auto at = static_cast<int>(preedit);
    layout.setPreeditArea(at, preedit_);
    QList<QTextLayout::FormatRange> formats = formats_;
    for (QTextLayout::FormatRange& format : formats) format.start += at;
    layout.setFormats(formats);
  }
  layout.beginLayout();
  qreal y = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(LayoutWidth());
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return piece;
}

}  // namespace textedit::qt
