// The text view's lines on screen: painting, scrolling and the scroll bars,
// and the places of the caret and the characters.

#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "TextView.h"

namespace textedit::qt {

void TextView::ScrollBarAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      ScrollLines(1);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      ScrollLines(-1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      ScrollLines(layout_.PageLines(Direction::Down, 0));
      break;
    case QAbstractSlider::SliderPageStepSub:
      ScrollLines(-layout_.PageLines(Direction::Up, 0));
      break;
    case QAbstractSlider::SliderToMinimum:
      layout_.ResetLines(0);
      UpdateScrollBar();
      break;
    default:
      break;
  }
}

// The scroll bar's own menu is English; this one says the same in German.
void TextView::ScrollBarMenu(QPoint at) {
  QScrollBar* bar = verticalScrollBar();
  QMenu menu(this);
  const auto add = [&menu, bar](const char* text, QAbstractSlider::SliderAction action) {
    QObject::connect(menu.addAction(QString::fromUtf8(text)), &QAction::triggered, bar,
                     [bar, action] { bar->triggerAction(action); });
  };
  QObject::connect(
      menu.addAction(QStringLiteral("Hierher scrollen")), &QAction::triggered, bar, [bar, at] {
        bar->setSliderPosition(
            QStyle::sliderValueFromPosition(bar->minimum(), bar->maximum(), at.y(), bar->height()));
      });
  menu.addSeparator();
  add("Anfang", QAbstractSlider::SliderToMinimum);
  add("Ende", QAbstractSlider::SliderToMaximum);
  menu.addSeparator();
  add("Eine Seite nach oben", QAbstractSlider::SliderPageStepSub);
  add("Eine Seite nach unten", QAbstractSlider::SliderPageStepAdd);
  menu.addSeparator();
  add("Nach oben scrollen", QAbstractSlider::SliderSingleStepSub);
  add("Nach unten scrollen", QAbstractSlider::SliderSingleStepAdd);
  menu.exec(bar->mapToGlobal(at));
}

// The caret's line in the kept lines (laid out there if need be).
std::ptrdiff_t TextView::CaretLine() {
  std::ptrdiff_t index = layout_.LineIndexOf(document_.Caret(), affinity_);
  if (index < 0) {
    ScrollToCaret();
    index = layout_.LineIndexOf(document_.Caret(), affinity_);
  }
  return index;
}

void TextView::ScrollToCaret() { ScrollToShow(document_.Caret(), affinity_); }

void TextView::ScrollToShow(std::ptrdiff_t pos, Affinity side) {
  layout_.ShowCaret(pos, side);
  if (!wrap_) {
    // Sideways as far as the caret needs.
    const CaretPlace place = layout_.PlaceOf(pos, side);
    if (place.Line >= 0) {
      const Line& l = layout_.Kept()[static_cast<std::size_t>(place.Line)];
      const auto x = static_cast<int>(l.Piece->XOf(l.Index, place.Index));
      const int room = std::max(1, viewport()->width() - 2 * kMargin);
      if (x < hOffset_) hOffset_ = x;
      if (x > hOffset_ + room - 1) hOffset_ = x - room + 1;
    }
  }
  UpdateScrollBar();
  viewport()->update();
}

void TextView::ScrollLines(std::ptrdiff_t count) {
  layout_.ScrollLines(count);
  UpdateScrollBar();
  viewport()->update();
  updateMicroFocus();
}

void TextView::UpdateScrollBar() {
  const ScrollRange range = layout_.ScrollBar();
  QScrollBar* bar = verticalScrollBar();
  updatingBar_ = true;
  bar->setRange(0, range.Maximum);
  bar->setPageStep(range.Page);
  bar->setValue(range.Value);
  updatingBar_ = false;
  UpdateHorizontal();
}

void TextView::JumpTo(int value) {
  layout_.JumpTo(value, verticalScrollBar()->maximum());
  viewport()->update();
  updateMicroFocus();
}

void TextView::scrollContentsBy(int dx, int dy) try {
  if (updatingBar_) return;
  if (dy != 0) JumpTo(verticalScrollBar()->value());
  if (dx != 0) {
    hOffset_ = horizontalScrollBar()->value();
    viewport()->update();
  }
} catch (...) {
  Failed();
}

// Without word wrap: the sideways range is the widest line shown.
void TextView::UpdateHorizontal() {
  if (wrap_) return;
  const std::deque<Line>& lines = layout_.Kept();
  qreal widest = 0;
  const std::size_t top = layout_.Top();
  for (std::size_t i = top;
       i < lines.size() && i < top + static_cast<std::size_t>(layouter_.ViewLines()) + 1; ++i) {
    widest = std::max(widest, lines[i].Piece->NaturalWidth(lines[i].Index));
  }
  const int room = std::max(1, viewport()->width() - 2 * kMargin);
  const int maximum = std::max({0, static_cast<int>(std::ceil(widest)) - room, hOffset_});
  QScrollBar* bar = horizontalScrollBar();
  updatingBar_ = true;
  bar->setRange(0, maximum);
  bar->setPageStep(room);
  bar->setValue(hOffset_);
  updatingBar_ = false;
}

std::vector<qsizetype> TextView::VisibleLineStarts() {
  const std::vector<std::ptrdiff_t> starts = layout_.VisibleLineStarts();
  return {starts.cbegin(), starts.cend()};
}

void TextView::ShowPosition(std::ptrdiff_t pos) {
  ScrollToShow(document_.ClampCaret(pos), Affinity::Next);
}

std::ptrdiff_t TextView::PositionAt(QPoint point) {
  layout_.EnsureBelow(layouter_.ViewLines() + 1);
  const std::deque<Line>& lines = layout_.Kept();
  qreal y = kMargin;
  std::size_t i = layout_.Top();
  while (i + 1 < lines.size() && y + lines[i].Height <= point.y()) {
    y += lines[i].Height;
    ++i;
  }
  const Line& line = lines[i];
  std::ptrdiff_t pos = PositionOf(*line.Piece, line.PieceStart,
                                  line.Piece->IndexAt(line.Index, point.x() - kMargin + hOffset_));
  pos = std::clamp(pos, line.Start, line.End);
  // A point behind a wrapped line stays on that line.
  affinity_ = pos == line.End && !line.EndsParagraph ? Affinity::Previous : Affinity::Next;
  return pos;
}

QRect TextView::CharacterRect(std::ptrdiff_t pos) {
  const std::ptrdiff_t index = layout_.LineIndexOf(pos);
  if (index < static_cast<std::ptrdiff_t>(layout_.Top())) return {};
  const Line& line = layout_.Kept()[static_cast<std::size_t>(index)];
  const qreal x = line.Piece->XOf(line.Index, IndexOf(*line.Piece, line.PieceStart, pos));
  const qreal next =
      line.Piece->XOf(line.Index, IndexOf(*line.Piece, line.PieceStart, NextCharacter(pos)));
  const qreal top = layout_.LineTop(index);
  return QRectF(kMargin - hOffset_ + std::min(x, next), top, std::max<qreal>(1, std::abs(next - x)),
                line.Height)
      .toAlignedRect();
}

QRect TextView::CaretRect() {
  const CaretPlace place = layout_.PlaceOf(document_.Caret(), affinity_);
  if (place.Line < static_cast<std::ptrdiff_t>(layout_.Top())) return {};
  const qreal top = layout_.LineTop(place.Line);
  if (top > viewport()->height()) return {};
  const Line& line = layout_.Kept()[static_cast<std::size_t>(place.Line)];
  const qreal x = line.Piece->XOf(line.Index, place.Index);
  return QRectF(kMargin - hOffset_ + x - 1, top, 3, line.Height).toAlignedRect();
}

void TextView::paintEvent(QPaintEvent* event) try {
  layout_.EnsureBelow(layouter_.ViewLines() + 1);
  QPainter painter(viewport());
  const QRect clip = event->rect();
  const std::ptrdiff_t selection_start = document_.SelectionStart();
  const std::ptrdiff_t selection_end = document_.SelectionEnd();
  const QPalette& colors = palette();
  QTextCharFormat selected;
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  selected.setBackground(colors.brush(group, QPalette::Highlight));
  selected.setForeground(colors.brush(group, QPalette::HighlightedText));
  painter.setPen(colors.color(QPalette::Text));
  PainterSurface surface(painter, selected);
  const std::ptrdiff_t caret_line =
      caretShown_ ? layout_.PlaceOf(document_.Caret(), affinity_).Line : -1;
  const std::deque<Line>& lines = layout_.Kept();
  qreal y = kMargin;
  std::size_t i = layout_.Top();
  while (i < lines.size() && y < viewport()->height()) {
    // The lines of one laid-out piece are drawn together.
    const Line& first = lines[i];
    const qreal group_top = y;
    std::size_t j = i;
    while (j < lines.size() && lines[j].Piece == first.Piece && y < viewport()->height()) {
      y += lines[j].Height;
      ++j;
    }
    const QRectF area = QRectF(0, group_top, viewport()->width(), y - group_top) & QRectF(clip);
    if (!area.isEmpty()) {
      const LaidOutPiece& piece = *first.Piece;
      const PointF origin{static_cast<double>(kMargin - hOffset_),
                          group_top - piece.LineTop(first.Index)};
      const IndexRange in_piece =
          SelectionInPiece(piece, first.PieceStart, selection_start, selection_end);
      piece.Draw(surface, origin, in_piece.From, in_piece.To,
                 {area.left(), area.top(), area.width(), area.height()});
    }
    i = j;
  }
  // The input method may hide the caret inside its pre-edit text.
  const bool caret_hidden =
      !preedit_.isEmpty() && document_.Caret() == preeditPos_ && !preeditCaretShown_;
  if (caret_line >= static_cast<std::ptrdiff_t>(layout_.Top()) && hasFocus() && !caret_hidden) {
    const QRect caret = CaretRect();
    painter.fillRect(QRect(caret.left() + 1, caret.top(), 1, caret.height()),
                     colors.color(QPalette::Text));
  }
} catch (...) {
  Failed(false);
}

void TextView::resizeEvent(QResizeEvent* event) try {
  QAbstractScrollArea::resizeEvent(event);
  const std::ptrdiff_t top = layout_.TopStart();
  if (top == 0) {
    layout_.ResetLines(0);
  } else {
    layout_.ResetLinesAround(top);
  }
  UpdateScrollBar();
} catch (...) {
  Failed();
}

void TextView::changeEvent(QEvent* event) try {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    layout_.ForgetKnownLines();
    layout_.ResetLines(0);
    UpdateScrollBar();
  }
} catch (...) {
  Failed();
}

}  // namespace textedit::qt
