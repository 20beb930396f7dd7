#include "TextView.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimerEvent>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "Mime.h"
#include "ReportError.h"
#include "TextViewAccessible.h"

namespace textedit::qt {

// A handler that Qt calls: its errors are caught here, not thrown through Qt.
template <typename Handler>
auto TextView::Guarded(Handler body) {
  return [this, body] {
    try {
      body();
    } catch (...) {
      Failed();
    }
  };
}

void TextView::RunAsHandler(const std::function<void()>& body) { Guarded(body)(); }

void TextView::Failed(bool repaint) noexcept {
  const std::exception_ptr error = std::current_exception();
  try {
    Recover(repaint);
  } catch (...) {
    // Short even of that: laid out again when next painted.
    layout_.Clear();
  }
  ReportErrorLater(error);
}

// Every change of the text and the undo history is made whole or not at all
// (see Document::Edit), and the lines are either those of the text or none;
// what else the view keeps is made to fit them again.
void TextView::Recover(bool repaint) {
  document_.Recover();
  preferredX_ = -1;
  autoScroll_.stop();
  selecting_ = false;
  mayDrag_ = false;
  dropCaret_ = -1;
  updatingBar_ = false;
  if (!preedit_.isEmpty()) {
    preedit_.clear();
    preeditFormats_.clear();
    ShowPreedit();
    layout_.Clear();
  }
  const std::size_t kept = layout_.Kept().size();
  if (layout_.Top() >= kept) layout_.SetTop(kept == 0 ? 0 : kept - 1);
  // A repaint that failed is not asked for again at once.
  if (!layout_.Empty()) {
    UpdateScrollBar();
  } else if (repaint) {
    ScrollToCaret();
  }
  if (repaint) viewport()->update();
}

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent),
      layouter_(*this),
      document_(rules_, *this),
      layout_(document_, rules_, layouter_) {
  static const bool accessible = [] {
    QAccessible::installFactory(&TextViewAccessible::Create);
    return true;
  }();
  Q_UNUSED(accessible);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAcceptDrops(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
  // Steps of the scroll bar scroll by whole lines; a drag of the thumb jumps
  // to the estimated place (scrollContentsBy).
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { Guarded([this, action] { ScrollBarAction(action); })(); });
  QScrollBar* bar = verticalScrollBar();
  bar->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(bar, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { Guarded([this, at] { ScrollBarMenu(at); })(); });
  layout_.ResetLines(0);
  UpdateScrollBar();
}

TextView::~TextView() = default;

void TextView::SetWordWrap(bool on) {
  wrap_ = on;
  layouter_.SetWrap(on ? Wrap::Words : Wrap::None);
  hOffset_ = 0;
  layout_.ResetLines(0);
  UpdateScrollBar();
  viewport()->update();
}

void TextView::SetReadOnly(bool on) {
  document_.SetReadOnly(on);
  if (on) CancelPreedit();
  setAttribute(Qt::WA_InputMethodEnabled, !on);
}

bool TextView::focusNextPrevChild(bool next) {
  return !wantTabs_ && QAbstractScrollArea::focusNextPrevChild(next);
}

// ---------------------------------------------------------------- the text

QString TextView::Text() const {
  const std::u16string_view text = document_.Text();
  return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()),
                              static_cast<std::ptrdiff_t>(text.size()));
}

void TextView::SetText(const QString& text) {
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  // With room for the gap: the first key after the write moves no text.
  std::u16string storage;
  storage.reserve(static_cast<std::size_t>(size + TextBuffer::kWriteRoom));
  storage.append(reinterpret_cast<const char16_t*>(text.constData()),
                 static_cast<std::size_t>(size));
  document_.SetText(std::move(storage), size);
}

void TextView::SetText(std::u16string&& storage, std::ptrdiff_t size) {
  document_.SetText(std::move(storage), size);
}

void TextView::SetSelection(std::ptrdiff_t anchor, std::ptrdiff_t caret) {
  CancelPreedit();
  document_.Select(document_.ClampCaret(anchor), document_.ClampCaret(caret));
  affinity_ = Affinity::Next;
  preferredX_ = -1;
  ScrollToCaret();
  SelectionChanged();
}

QString TextView::SelectedText() const {
  const std::u16string text = document_.SelectedText();
  return QString(reinterpret_cast<const QChar*>(text.data()),
                 static_cast<std::ptrdiff_t>(text.size()));
}

void TextView::ReplaceRange(std::ptrdiff_t pos, std::ptrdiff_t length, const QString& with) {
  if (document_.ReadOnly()) return;
  CancelPreedit();
  document_.ReplaceRange(
      pos, length,
      {reinterpret_cast<const char16_t*>(with.constData()), static_cast<std::size_t>(with.size())});
}

void TextView::InsertFromClipboard(const QString& text) {
  document_.InsertFromClipboard(
      {reinterpret_cast<const char16_t*>(text.constData()), static_cast<std::size_t>(text.size())});
}

// ---------------------------------------------------------------- the watcher

void TextView::TextChanging(ChangeCause cause) {
  if (cause == ChangeCause::Written) {
    CancelPreedit();
  } else {
    DropPreedit();
  }
  KeepPrimarySelection();
}

void TextView::TextChanged(const Change& what) {
  affinity_ = Affinity::Next;
  preferredX_ = -1;
  if (what.Cause == ChangeCause::Written) {
    layout_.TextWritten();
    UpdateScrollBar();
    viewport()->update();
    updateMicroFocus();
    if (QAccessible::isActive()) {
      QAccessibleTextUpdateEvent changed(this, 0, QString(), QString());
      QAccessible::updateAccessibility(&changed);
    }
    return;
  }
  layout_.TextChanged(what.Pos, what.OldLength, what.NewLength);
  ScrollToCaret();
  SelectionChanged();
  if (what.Cause == ChangeCause::Edited && QAccessible::isActive()) {
    QAccessibleTextUpdateEvent changed(this, static_cast<int>(what.Pos), QString(),
                                       QString(reinterpret_cast<const QChar*>(what.Inserted.data()),
                                               static_cast<std::ptrdiff_t>(what.Inserted.size())));
    QAccessible::updateAccessibility(&changed);
  }
}

// ---------------------------------------------------------------- commands

void TextView::Run(textedit::Command what, bool select) {
  const std::ptrdiff_t caret = document_.Caret();
  const bool selection = document_.HasSelection();
  switch (what) {
    case textedit::Command::None:
      break;
    case textedit::Command::CharacterLeft:
      MoveCaret(selection && !select ? document_.SelectionStart() : PreviousCharacter(caret),
                select);
      break;
    case textedit::Command::CharacterRight:
      MoveCaret(selection && !select ? document_.SelectionEnd() : NextCharacter(caret), select);
      break;
    case textedit::Command::WordLeft:
      MoveCaret(PreviousWord(caret), select);
      break;
    case textedit::Command::WordRight:
      MoveCaret(NextWord(caret), select);
      break;
    case textedit::Command::LineUp:
      MoveVertically(-1, select);
      break;
    case textedit::Command::LineDown:
      MoveVertically(1, select);
      break;
    case textedit::Command::PageUp:
    case textedit::Command::PageDown: {
      const std::ptrdiff_t count = what == textedit::Command::PageDown
                                       ? layout_.PageLines(Direction::Down, 1)
                                       : -layout_.PageLines(Direction::Up, 1);
      const qreal x = preferredX_;
      ScrollLines(count);
      preferredX_ = x;
      MoveVertically(count, select);
      break;
    }
    case textedit::Command::LineStart:
      if (const std::ptrdiff_t index = CaretLine(); index >= 0) {
        MoveCaret(layout_.Kept()[static_cast<std::size_t>(index)].Start, select);
      }
      break;
    case textedit::Command::LineEnd:
      if (const std::ptrdiff_t index = CaretLine(); index >= 0) {
        const Line& line = layout_.Kept()[static_cast<std::size_t>(index)];
        MoveCaret(line.End, select, line.EndsParagraph ? Affinity::Next : Affinity::Previous);
      }
      break;
    case textedit::Command::DocumentStart:
      MoveCaret(0, select);
      break;
    case textedit::Command::DocumentEnd:
      MoveCaret(document_.Size(), select);
      break;
    case textedit::Command::DeleteCharacterBack:
      document_.RemoveTo(PreviousCharacter(caret));
      break;
    case textedit::Command::DeleteCharacterForward:
      document_.RemoveTo(NextCharacter(caret));
      break;
    case textedit::Command::DeleteWordBack:
      document_.RemoveTo(PreviousWord(caret));
      break;
    case textedit::Command::DeleteWordForward:
      document_.RemoveTo(NextWord(caret));
      break;
    case textedit::Command::DeleteSelection:
      DeleteSelection();
      break;
    case textedit::Command::Undo:
      Undo();
      break;
    case textedit::Command::Redo:
      Redo();
      break;
    case textedit::Command::Cut:
      Cut();
      break;
    case textedit::Command::Copy:
      Copy();
      break;
    case textedit::Command::Paste:
      Paste();
      break;
    case textedit::Command::SelectAll:
      SelectAll();
      break;
    case textedit::Command::ContextMenu:
      OpenContextMenuAtCaret();
      break;
  }
}

// The view stays where it is, as in other text areas: selecting all is no
// reason to jump to the end.
void TextView::SelectAll() {
  DropPreedit();
  document_.SelectAll();
  affinity_ = Affinity::Next;
  SelectionChanged();
  OfferPrimarySelection();
}

void TextView::MoveCaret(std::ptrdiff_t pos, bool select, Affinity side) {
  DropPreedit();
  document_.Select(select ? document_.Anchor() : pos, pos);
  affinity_ = side;
  preferredX_ = -1;
  ScrollToCaret();
  SelectionChanged();
  if (select) OfferPrimarySelection();
}

void TextView::MoveVertically(std::ptrdiff_t count, bool select) {
  std::ptrdiff_t index = CaretLine();
  if (index < 0) return;
  const auto kept = [this](std::ptrdiff_t i) -> const Line& {
    return layout_.Kept()[static_cast<std::size_t>(i)];
  };
  qreal x = preferredX_;
  if (x < 0) {
    const Line& line = kept(index);
    x = line.Piece->XOf(line.Index, IndexOf(*line.Piece, line.PieceStart, document_.Caret()));
  }
  if (count < 0) {
    const auto before = static_cast<std::ptrdiff_t>(layout_.Kept().size());
    layout_.EnsureAbove(static_cast<std::ptrdiff_t>(layout_.Top()) - index - count + 1);
    index += static_cast<std::ptrdiff_t>(layout_.Kept().size()) - before;
  } else {
    const std::size_t keep_top = layout_.Top();
    layout_.SetTop(static_cast<std::size_t>(index));
    layout_.EnsureBelow(count + 1);
    layout_.SetTop(keep_top);
  }
  const std::ptrdiff_t target = index + count;
  if (target < 0) {
    MoveCaret(0, select);
    return;
  }
  if (target >= static_cast<std::ptrdiff_t>(layout_.Kept().size())) {
    MoveCaret(document_.Size(), select);
    return;
  }
  const Line& line = kept(target);
  std::ptrdiff_t pos = PositionOf(*line.Piece, line.PieceStart, line.Piece->IndexAt(line.Index, x));
  pos = std::clamp(pos, line.Start, line.End);
  MoveCaret(pos, select,
            pos == line.End && !line.EndsParagraph ? Affinity::Previous : Affinity::Next);
  preferredX_ = x;
}

void TextView::SelectionChanged() {
  RestartBlink();
  viewport()->update();
  updateMicroFocus();
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, static_cast<int>(document_.Caret()));
    QAccessible::updateAccessibility(&moved);
    if (HasSelection()) {
      QAccessibleTextSelectionEvent selected(this, static_cast<int>(document_.SelectionStart()),
                                             static_cast<int>(document_.SelectionEnd()));
      QAccessible::updateAccessibility(&selected);
    }
  }
}

// ---------------------------------------------------------------- menu, focus, caret

QMenu* TextView::CreateContextMenu() {
  auto* menu = new QMenu(this);
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  for (const MenuEntry& entry : ContextMenu(document_, HasPastableText(clip))) {
    if (entry.SeparatorBefore) menu->addSeparator();
    const auto text = [](std::u16string_view s) {
      return QString(reinterpret_cast<const QChar*>(s.data()),
                     static_cast<std::ptrdiff_t>(s.size()));
    };
    QAction* action = menu->addAction(text(entry.Text) + u'\t' + text(entry.Shortcut));
    action->setEnabled(entry.Enabled);
    const textedit::Command what = entry.What;
    QObject::connect(action, &QAction::triggered, menu,
                     Guarded([this, what] { Run(what, false); }));
  }
  return menu;
}

// Shift+F10 opens the menu where Qt opens it for the menu key: at the middle
// of the caret's rectangle, which the input method is told of.
void TextView::OpenContextMenuAtCaret() {
  const QPoint at = inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  QContextMenuEvent opened(QContextMenuEvent::Keyboard, at, mapToGlobal(at), Qt::ShiftModifier);
  contextMenuEvent(&opened);
}

void TextView::contextMenuEvent(QContextMenuEvent* event) try {
  EndPreedit();
  QMenu* menu = CreateContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
} catch (...) {
  Failed();
}

void TextView::focusInEvent(QFocusEvent* event) try {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
  viewport()->update();
} catch (...) {
  Failed();
}

void TextView::focusOutEvent(QFocusEvent* event) try {
  QAbstractScrollArea::focusOutEvent(event);
  // Qt has asked the input method to commit before the focus moved; a
  // popup (a menu) leaves the pre-edit text as it is.
  if (event->reason() != Qt::PopupFocusReason) DropPreedit();
  blink_.stop();
  caretShown_ = false;
  viewport()->update();
} catch (...) {
  Failed();
}

void TextView::RestartBlink() {
  if (!hasFocus()) return;
  const int period = QGuiApplication::styleHints()->cursorFlashTime();
  caretShown_ = true;
  if (period >= 2) {
    blink_.start(period / 2, this);
  } else {
    blink_.stop();
  }
  UpdateCaret();
}

// Only the caret's rectangle is painted again.
void TextView::UpdateCaret() {
  const QRect caret = CaretRect();
  if (!caret.isEmpty()) viewport()->update(caret);
}

void TextView::timerEvent(QTimerEvent* event) try {
  if (event->timerId() == blink_.timerId()) {
    caretShown_ = !caretShown_;
    UpdateCaret();
  } else if (event->timerId() == autoScroll_.timerId()) {
    ScrollLines(autoScrollDirection_);
    const int height = viewport()->height();
    const QPoint inside(lastMouse_.x(), std::clamp(lastMouse_.y(), 0, std::max(0, height - 1)));
    const std::ptrdiff_t pos = PositionAt(inside);
    MoveCaret(pos, true, affinity_);
  } else if (event->timerId() == tripleClick_.timerId()) {
    tripleClick_.stop();
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
} catch (...) {
  Failed();
}

}  // namespace textedit::qt
