// The text view and the mouse: clicks, selecting by dragging, the wheel,
// and drag and drop.

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <string>

#include "Clipboard.h"
#include "Mime.h"
#include "TextView.h"

namespace textedit::qt {
namespace {

std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.constData()),
          static_cast<std::size_t>(text.size())};
}

}  // namespace

void TextView::mousePressEvent(QMouseEvent* event) try {
  EndPreedit();
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::MiddleButton) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
      const QString text = document_.ReadOnly() ? QString() : ClipboardText(QClipboard::Selection);
      const std::ptrdiff_t pos = PositionAt(point);
      MoveCaret(pos, false, affinity_);
      InsertFromClipboard(text);
    }
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const std::ptrdiff_t pos = PositionAt(point);
  const Affinity side = affinity_;
  const bool triple = tripleClick_.isActive() &&
                      (point - pressPoint_).manhattanLength() < QApplication::startDragDistance();
  pressPoint_ = point;
  lastMouse_ = point;
  const TextBuffer& buffer = document_.Buffer();
  if (triple) {
    tripleClick_.stop();
    clicks_ = 3;
    const std::ptrdiff_t paragraph = buffer.ParagraphOf(pos);
    wordAnchorStart_ = buffer.ParagraphStart(paragraph);
    wordAnchorEnd_ = buffer.ParagraphEnd(paragraph);
    document_.Select(wordAnchorStart_, document_.Caret());
    MoveCaret(wordAnchorEnd_, true);
    selecting_ = true;
    return;
  }
  clicks_ = 1;
  if (!shift && HasSelection() && pos >= document_.SelectionStart() &&
      pos < document_.SelectionEnd()) {
    mayDrag_ = true;
    return;
  }
  MoveCaret(pos, shift, side);
  selecting_ = true;
} catch (...) {
  Failed();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) try {
  // Another button pressed twice in quick succession presses twice: two
  // middle clicks paste twice.
  if (event->button() != Qt::LeftButton) {
    mousePressEvent(event);
    return;
  }
  EndPreedit();
  const textedit::Selection word = document_.WordAt(PositionAt(event->position().toPoint()));
  clicks_ = 2;
  wordAnchorStart_ = word.Anchor;
  wordAnchorEnd_ = word.Caret;
  document_.Select(word.Anchor, document_.Caret());
  MoveCaret(word.Caret, true);
  selecting_ = true;
  mayDrag_ = false;
  pressPoint_ = event->position().toPoint();
  tripleClick_.start(QApplication::doubleClickInterval(), this);
} catch (...) {
  Failed();
}

void TextView::mouseMoveEvent(QMouseEvent* event) try {
  const QPoint point = event->position().toPoint();
  lastMouse_ = point;
  if (mayDrag_ && (event->buttons() & Qt::LeftButton) != 0 &&
      (point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
    mayDrag_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(MimeForSelection());
    const std::ptrdiff_t start = document_.SelectionStart();
    const std::ptrdiff_t length = document_.SelectionEnd() - start;
    // A move within the view is done by the drop; a move elsewhere takes the
    // text out. A read-only view lends a copy only.
    const Qt::DropAction done = document_.ReadOnly()
                                    ? drag->exec(Qt::CopyAction)
                                    : drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (done == Qt::MoveAction && drag->target() != viewport() && drag->target() != this) {
      document_.Edit(start, length, {}, EditKind::Other);
    }
    return;
  }
  if (!selecting_ || (event->buttons() & Qt::LeftButton) == 0) return;
  const int height = viewport()->height();
  autoScrollDirection_ = point.y() < 0 ? -1 : point.y() >= height ? 1 : 0;
  if (autoScrollDirection_ != 0) {
    if (!autoScroll_.isActive()) autoScroll_.start(50, this);
  } else {
    autoScroll_.stop();
  }
  const QPoint inside(point.x(), std::clamp(point.y(), 0, std::max(0, height - 1)));
  std::ptrdiff_t pos = PositionAt(inside);
  const Affinity side = affinity_;
  if (clicks_ >= 2) {
    // Word or line granularity: the anchor's unit stays selected.
    const TextBuffer& buffer = document_.Buffer();
    if (pos < wordAnchorStart_) {
      document_.Select(wordAnchorEnd_, document_.Caret());
      pos = clicks_ == 3 ? buffer.ParagraphStart(buffer.ParagraphOf(pos))
                         : PreviousWord(pos + 1 <= buffer.Size() ? NextCharacter(pos) : pos);
    } else {
      document_.Select(wordAnchorStart_, document_.Caret());
      pos = std::max(pos, wordAnchorEnd_);
    }
  }
  MoveCaret(pos, true, side);
} catch (...) {
  Failed();
}

void TextView::mouseReleaseEvent(QMouseEvent* event) try {
  if (event->button() != Qt::LeftButton) return;
  autoScroll_.stop();
  if (mayDrag_) {
    mayDrag_ = false;
    MoveCaret(PositionAt(event->position().toPoint()), false, affinity_);
  }
  selecting_ = false;
  OfferPrimarySelection();
} catch (...) {
  Failed();
}

void TextView::wheelEvent(QWheelEvent* event) try {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  const int lines = QApplication::wheelScrollLines() * delta / 120;
  ScrollLines(lines != 0 ? -lines : (delta > 0 ? -1 : 1));
  event->accept();
} catch (...) {
  Failed();
}

// ---------------------------------------------------------------- drag and drop

void TextView::dragEnterEvent(QDragEnterEvent* event) try {
  if (!document_.ReadOnly() && HasPastableText(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
} catch (...) {
  Failed();
}

void TextView::dragMoveEvent(QDragMoveEvent* event) try {
  if (!HasPastableText(event->mimeData())) {
    event->ignore();
    return;
  }
  dropCaret_ = PositionAt(event->position().toPoint());
  event->acceptProposedAction();
  viewport()->update();
} catch (...) {
  Failed();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*) try {
  dropCaret_ = -1;
  viewport()->update();
} catch (...) {
  Failed();
}

void TextView::dropEvent(QDropEvent* event) try {
  EndPreedit();
  dropCaret_ = -1;
  if (document_.ReadOnly() || !HasPastableText(event->mimeData())) return;
  const std::ptrdiff_t pos = PositionAt(event->position().toPoint());
  const std::ptrdiff_t start = document_.SelectionStart();
  const std::ptrdiff_t end = document_.SelectionEnd();
  const bool inside = event->source() == this || event->source() == viewport();
  if (inside && pos >= start && pos <= end) {
    event->ignore();
    return;
  }
  const bool move = inside && event->dropAction() == Qt::MoveAction;
  // Within the view the selection moves or is copied as it is, not as a
  // paste would change it; a drop from elsewhere goes in like a paste.
  const std::u16string dropped =
      inside ? document_.SelectedText() : FromClipboard(View(PastedText(event->mimeData())));
  const std::u16string text(document_.Fitting(dropped, move ? end - start : 0, false));
  if (text.empty()) return;
  const TextBuffer& buffer = document_.Buffer();
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  if (!move) {
    document_.Edit(pos, 0, text, EditKind::Other);
    document_.Select(pos, document_.Caret());
  } else if (pos < start) {
    // Moving within the text: out and in as one edit, whole or not at all.
    document_.Edit(pos, end - pos, text + buffer.Mid(pos, start - pos), EditKind::Other,
                   pos + size);
    document_.Select(pos, document_.Caret());
  } else {
    document_.Edit(start, pos - start, buffer.Mid(end, pos - end) + text, EditKind::Other);
    document_.Select(pos - (end - start), document_.Caret());
  }
  if (move) event->setDropAction(Qt::CopyAction);  // the source deletes nothing more
  SelectionChanged();
  event->accept();
} catch (...) {
  Failed();
}

}  // namespace textedit::qt
