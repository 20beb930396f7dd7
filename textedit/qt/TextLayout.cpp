#include "TextLayout.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "TextItems.h"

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
  std::ptrdiff_t IndexAt(int line, double x) const override;
  ItemState Behind(int line) const override { return behind_[static_cast<std::size_t>(line)]; }
  void SetBehind(std::vector<ItemState> behind) { behind_ = std::move(behind); }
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
  std::vector<ItemState> behind_;
};

// The index under X in the line: the nearer edge, as the caret is drawn
// there, of the cluster under X (a letter with its marks, an emoji sequence,
// a syllable), or the nearest one beside the text. Qt's own answer
// (xToCursor) is taken only as a hint: behind a cluster of several
// characters (a keycap, Hangul in jamo, a letter with marks) and at the
// edges of right-to-left runs it may name a place far away or one inside a
// cluster. The clusters near the hint are tried.
std::ptrdiff_t QtPiece::IndexAt(int line_number, double x) const {
  const QTextLine line = layout_.lineAt(line_number);
  const int start = line.textStart();
  const int end = start + line.textLength();
  const int hint = std::clamp(line.xToCursor(x), start, end);
  // A line of many thousand characters (without word wrap) only near the hint.
  constexpr int kNear = 512;
  const bool long_line = end - start > 2 * kNear;
  const int from = long_line ? std::max(start, hint - kNear) : start;
  const int to = long_line ? std::min(end, hint + kNear) : end;
  int best = hint;
  qreal distance = std::numeric_limits<qreal>::infinity();
  qreal width = std::numeric_limits<qreal>::infinity();
  bool under = false;
  int left = from;
  qreal left_x = line.cursorToX(left);
  for (int i = from + 1; i <= to; ++i) {
    if (i != to && !layout_.isValidCursorPosition(i)) continue;
    const qreal right_x = line.cursorToX(i);
    const qreal low = std::min(left_x, right_x);
    const qreal high = std::max(left_x, right_x);
    const int near = std::abs(x - left_x) <= std::abs(x - right_x) ? left : i;
    if (low <= x && x <= high) {
      // Under X: of several (at the edges of a run), the narrowest.
      if (!under || high - low < width) {
        under = true;
        width = high - low;
        best = near;
      }
    } else if (const qreal d = std::min(std::abs(x - left_x), std::abs(x - right_x));
               !under && d < distance) {
      distance = d;
      best = near;
    }
    left = i;
    left_x = right_x;
  }
  return best;
}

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

bool QtCharacterRules::JoinsAcross(char16_t before, char16_t after) const {
  return QChar(before).joiningType() != QChar::Joining_None ||
         QChar(after).joiningType() != QChar::Joining_None;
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

std::ptrdiff_t QtLayouter::LongestPiece() const {
  return wrap_ == Wrap::Words ? kItemLength : std::numeric_limits<std::ptrdiff_t>::max();
}

double QtLayouter::Width() const { return wrap_ == Wrap::Words ? LayoutWidth() : 0; }

std::shared_ptr<const LaidOutPiece> QtLayouter::LayOut(std::u16string_view text,
                                                       std::u16string_view head,
                                                       std::ptrdiff_t preedit,
                                                       const ItemState& at) const {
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
  QList<QTextLayout::FormatRange> formats;
  const auto index = [preedit, this](std::ptrdiff_t i) {
    return static_cast<int>(preedit >= 0 && i > preedit ? i + preedit_.size() : i);
  };
  if (preedit >= 0) {
    const auto place = static_cast<int>(preedit);
    layout.setPreeditArea(place, preedit_);
    formats = formats_;
    for (QTextLayout::FormatRange& format : formats) format.start += place;
  }
  // The items of the whole paragraph: a range of no format of its own from
  // each cut on makes Qt start an item there.
  ItemState behind = at;
  std::vector<std::ptrdiff_t> cuts;
  WalkItems(text, behind, &cuts);
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    const int from = index(cuts[c]);
    const int to = index(c + 1 < cuts.size() ? cuts[c + 1] : size);
    formats.append({from, to - from, QTextCharFormat()});
  }
  if (!formats.isEmpty()) layout.setFormats(formats);
  layout.beginLayout();
  qreal y = 0;
  std::vector<ItemState> states;
  ItemState walked = at;
  std::ptrdiff_t walked_to = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(LayoutWidth());
    line.setPosition(QPointF(0, y));
    y += line.height();
    // The line's end in Text (inside the pre-edit text: its place).
    std::ptrdiff_t end = line.textStart() + line.textLength();
    if (preedit >= 0 && end > preedit)
      end = std::max<std::ptrdiff_t>(preedit, end - preedit_.size());
    end = std::clamp(end, walked_to, size);
    WalkItems(
        text.substr(static_cast<std::size_t>(walked_to), static_cast<std::size_t>(end - walked_to)),
        walked, nullptr);
    walked_to = end;
    states.push_back(walked);
  }
  layout.endLayout();
  if (!states.empty()) states.back() = behind;
  piece->SetBehind(std::move(states));
  return piece;
}

}  // namespace textedit::qt
