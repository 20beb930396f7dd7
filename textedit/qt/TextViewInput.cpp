// The text view and input methods: the pre-edit text, shown in the line at
// the caret as if typed there, and its commit.

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <algorithm>

#include "TextView.h"

namespace textedit::qt {
namespace {

// How far the text around the caret reaches for the input method.
constexpr std::ptrdiff_t kSurrounding = 256;

QString ToQString(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TextView::inputMethodEvent(QInputMethodEvent* event) try {
  event->accept();
  if (document_.ReadOnly()) {
    DropPreedit();
    return;
  }
  const bool shown = !preedit_.isEmpty();
  const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
  if (shown) {
    preedit_.clear();
    ShowPreedit();
    // Gone from the lines before the commit changes the text.
    if (commits) PreeditChanged();
  }
  if (commits) {
    const QString& commit = event->commitString();
    document_.Commit(event->replacementStart(), event->replacementLength(),
                     {reinterpret_cast<const char16_t*>(commit.constData()),
                      static_cast<std::size_t>(commit.size())});
  } else if (!event->preeditString().isEmpty() && HasSelection()) {
    // Composing replaces the selection, as typing does: it goes as the
    // pre-edit text appears, and the commit joins its undo step.
    document_.Edit(document_.SelectionStart(),
                   document_.SelectionEnd() - document_.SelectionStart(), {}, EditKind::Composing);
  }
  SetPreedit(*event, shown && !commits);
} catch (...) {
  Failed();
}

// The core's layout and the layouter show what the view holds.
void TextView::ShowPreedit() {
  layouter_.SetPreedit(preedit_, preeditFormats_);
  layout_.SetPreedit(!preedit_.isEmpty(), preeditPos_, preeditCursor_);
}

// Relayout: the lines still show the pre-edit text that was.
void TextView::SetPreedit(const QInputMethodEvent& event, bool relayout) {
  preedit_ = event.preeditString();
  preeditPos_ = document_.Caret();
  preeditCursor_ = static_cast<int>(preedit_.size());
  preeditCaretShown_ = true;
  preeditFormats_.clear();
  const auto size = static_cast<int>(preedit_.size());
  for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor) {
      preeditCursor_ = std::clamp(attribute.start, 0, size);
      preeditCaretShown_ = attribute.length != 0;
    } else if (attribute.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
      const int from = std::clamp(attribute.start, 0, size);
      const int to = std::clamp(attribute.start + attribute.length, from, size);
      if (format.isValid() && to > from) preeditFormats_.append({from, to - from, format});
    }
  }
  ShowPreedit();
  if (relayout || !preedit_.isEmpty()) PreeditChanged();
  updateMicroFocus();
}

void TextView::PreeditChanged() {
  layout_.PreeditChanged();
  ScrollToCaret();
  RestartBlink();
}

void TextView::DropPreedit() {
  if (preedit_.isEmpty()) return;
  document_.EndMerging();
  preedit_.clear();
  preeditFormats_.clear();
  ShowPreedit();
  PreeditChanged();
  updateMicroFocus();
}

void TextView::EndPreedit() {
  if (preedit_.isEmpty()) return;
  // The input method commits what it shows (an event that comes back here)
  // or keeps it; what is left is no longer shown.
  QGuiApplication::inputMethod()->commit();
  DropPreedit();
}

void TextView::CancelPreedit() {
  if (preedit_.isEmpty()) return;
  DropPreedit();
  QGuiApplication::inputMethod()->reset();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const try {
  auto* self = const_cast<TextView*>(this);
  const TextBuffer& buffer = document_.Buffer();
  const std::ptrdiff_t caret = document_.Caret();
  const std::ptrdiff_t anchor = document_.Anchor();
  // The text around the caret: within its paragraph and a window, without
  // parting a surrogate pair.
  const std::ptrdiff_t size = buffer.Size();
  const auto parts_pair = [&buffer, size](std::ptrdiff_t pos) {
    return pos > 0 && pos < size && IsLowSurrogate(buffer.At(pos)) &&
           IsHighSurrogate(buffer.At(pos - 1));
  };
  const std::ptrdiff_t paragraph = buffer.ParagraphOf(caret);
  std::ptrdiff_t from = std::max(buffer.ParagraphStart(paragraph), caret - kSurrounding);
  std::ptrdiff_t to = std::min(buffer.ParagraphEnd(paragraph), caret + kSurrounding);
  if (parts_pair(from)) --from;
  if (parts_pair(to)) ++to;
  switch (query) {
    case Qt::ImEnabled:
      return isEnabled() && !document_.ReadOnly();
    case Qt::ImReadOnly:
      return document_.ReadOnly();
    case Qt::ImHints:
      return static_cast<int>(inputMethodHints() | Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
      return QRect(self->CaretRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle: {
      if (!preedit_.isEmpty() || !HasSelection()) {
        return QRect(self->CaretRect().translated(viewport()->pos()));
      }
      const QRect rect = self->CharacterRect(anchor);
      if (rect.isEmpty()) return QRect();
      return QRect(rect.left() - 1, rect.top(), 3, rect.height()).translated(viewport()->pos());
    }
    case Qt::ImFont:
      return font();
    case Qt::ImMaximumTextLength:
      return document_.MaxLength() > 0 ? QVariant(static_cast<int>(document_.MaxLength()))
                                       : QVariant();
    case Qt::ImCursorPosition:
      return static_cast<int>(caret - from);
    case Qt::ImAnchorPosition:
      return static_cast<int>(std::clamp(anchor, from, to) - from);
    case Qt::ImSurroundingText:
      return ToQString(buffer.Mid(from, to - from));
    case Qt::ImCurrentSelection:
      return SelectedText();
    case Qt::ImAbsolutePosition:
      return static_cast<qlonglong>(caret);
    case Qt::ImTextBeforeCursor: {
      // Across line breaks: empty only at the text's start (and end).
      std::ptrdiff_t before = std::max<std::ptrdiff_t>(0, caret - kSurrounding);
      if (parts_pair(before)) --before;
      return ToQString(buffer.Mid(before, caret - before));
    }
    case Qt::ImTextAfterCursor: {
      std::ptrdiff_t after = std::min(size, caret + kSurrounding);
      if (parts_pair(after)) ++after;
      return ToQString(buffer.Mid(caret, after - caret));
    }
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
} catch (...) {
  const_cast<TextView*>(this)->Failed();
  return {};
}

}  // namespace textedit::qt
