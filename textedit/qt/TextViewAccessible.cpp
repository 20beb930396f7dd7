#include "TextViewAccessible.h"

#include <algorithm>
#include <string_view>

#include "TextView.h"

namespace textedit::qt {

TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

QAccessibleInterface* TextViewAccessible::Create(const QString&, QObject* object) {
  if (auto* view = qobject_cast<TextView*>(object)) return new TextViewAccessible(view);
  return nullptr;
}

TextView* TextViewAccessible::View() const { return static_cast<TextView*>(widget()); }

void* TextViewAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::EditableTextInterface) {
    return static_cast<QAccessibleEditableTextInterface*>(this);
  }
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextViewAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.editable = true;
  state.multiLine = true;
  state.selectableText = true;
  return state;
}

QString TextViewAccessible::text(QAccessible::Text kind) const {
  // A screen reader names the text area; the program may name it otherwise.
  if (kind == QAccessible::Name && View()->accessibleName().isEmpty()) {
    return QStringLiteral("Text");
  }
  if (kind == QAccessible::Value) {
    const std::u16string_view content = View()->Content();
    return QString(reinterpret_cast<const QChar*>(content.data()),
                   static_cast<qsizetype>(content.size()));
  }
  return QAccessibleWidget::text(kind);
}

void TextViewAccessible::selection(int index, int* start, int* end) const {
  const textedit::Selection s = View()->Selection();
  if (index != 0 || s.Anchor == s.Caret) {
    *start = *end = 0;
    return;
  }
  *start = static_cast<int>(std::min(s.Anchor, s.Caret));
  *end = static_cast<int>(std::max(s.Anchor, s.Caret));
}

int TextViewAccessible::selectionCount() const { return View()->HasSelection() ? 1 : 0; }

void TextViewAccessible::addSelection(int start, int end) { setSelection(0, start, end); }

void TextViewAccessible::removeSelection(int index) {
  if (index != 0) return;
  TextView* view = View();
  view->RunAsHandler([view] {
    const qsizetype caret = view->Selection().Caret;
    view->SetSelection(caret, caret);
  });
}

void TextViewAccessible::setSelection(int index, int start, int end) {
  if (index != 0) return;
  TextView* view = View();
  view->RunAsHandler([view, start, end] { view->SetSelection(start, end); });
}

int TextViewAccessible::cursorPosition() const {
  return static_cast<int>(View()->Selection().Caret);
}

void TextViewAccessible::setCursorPosition(int position) {
  TextView* view = View();
  view->RunAsHandler([view, position] { view->SetSelection(position, position); });
}

QString TextViewAccessible::text(int start, int end) const {
  const std::u16string_view content = View()->Content();
  const auto size = static_cast<qsizetype>(content.size());
  const qsizetype from = std::clamp<qsizetype>(start, 0, size);
  const qsizetype to = std::clamp<qsizetype>(end, from, size);
  return QString(reinterpret_cast<const QChar*>(content.data()) + from, to - from);
}

void TextViewAccessible::Unit(int offset, QAccessible::TextBoundaryType boundary, int* start,
                              int* end) const {
  TextView* view = View();
  const std::u16string_view content = view->Content();
  const auto size = static_cast<qsizetype>(content.size());
  const qsizetype at = std::clamp<qsizetype>(offset, 0, size);
  qsizetype from = at;
  qsizetype to = 0;
  switch (boundary) {
    case QAccessible::CharBoundary:
      to = view->NextCharacter(at);
      from = view->PreviousCharacter(to);
      break;
    case QAccessible::WordBoundary:
      to = view->NextWord(at);
      from = view->PreviousWord(to);
      break;
    case QAccessible::NoBoundary:
      from = 0;
      to = size;
      break;
    default: {
      // Sentences, paragraphs and lines: the paragraph with its line break.
      const auto c = [&content](qsizetype i) { return content[static_cast<std::size_t>(i)]; };
      if (at > 0 && at < size && c(at - 1) == u'\r' && c(at) == u'\n') --from;
      to = from;
      while (from > 0 && !TextBuffer::IsBreakChar(c(from - 1))) --from;
      while (to < size && !TextBuffer::IsBreakChar(c(to))) ++to;
      if (to < size) to += c(to) == u'\r' && to + 1 < size && c(to + 1) == u'\n' ? 2 : 1;
      break;
    }
  }
  *start = static_cast<int>(from);
  *end = static_cast<int>(to);
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                         int* start, int* end) const {
  Unit(offset, boundary, start, end);
  return text(*start, *end);
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary,
                                             int* start, int* end) const {
  Unit(offset, boundary, start, end);
  if (*start <= 0) {
    *start = *end = -1;
    return {};
  }
  Unit(*start - 1, boundary, start, end);
  return text(*start, *end);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                            int* start, int* end) const {
  Unit(offset, boundary, start, end);
  if (*end >= characterCount()) {
    *start = *end = -1;
    return {};
  }
  Unit(*end, boundary, start, end);
  return text(*start, *end);
}

int TextViewAccessible::characterCount() const {
  return static_cast<int>(View()->Content().size());
}

QRect TextViewAccessible::characterRect(int offset) const {
  const QRect r = View()->CharacterRect(offset);
  if (r.isEmpty()) return {};
  return r.translated(View()->viewport()->mapToGlobal(QPoint(0, 0)));
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const {
  const QPoint local = View()->viewport()->mapFromGlobal(point);
  if (!View()->viewport()->rect().contains(local)) return -1;
  return static_cast<int>(View()->PositionAt(local));
}

void TextViewAccessible::scrollToSubstring(int start, int) { View()->ShowPosition(start); }

QString TextViewAccessible::attributes(int offset, int* start, int* end) const {
  *start = *end = offset;
  return {};
}

void TextViewAccessible::deleteText(int start, int end) { replaceText(start, end, QString()); }

void TextViewAccessible::insertText(int offset, const QString& text) {
  replaceText(offset, offset, text);
}

void TextViewAccessible::replaceText(int start, int end, const QString& text) {
  TextView* view = View();
  view->RunAsHandler([view, start, end, &text] { view->ReplaceRange(start, end - start, text); });
}

}  // namespace textedit::qt
