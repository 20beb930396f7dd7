// The text view's keys: Qt's keys mapped onto the editor's command table
// (Commands.h), and typed text.

#include <QKeyEvent>
#include <algorithm>

#include "TextView.h"

namespace textedit::qt {
namespace {

bool IsModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      return true;
    default:
      return false;
  }
}

bool IsTypedText(const QString& text) {
  if (text.isEmpty()) return false;
  return std::all_of(text.cbegin(), text.cend(),
                     [](QChar c) { return c.category() != QChar::Other_Control || c == u'\t'; });
}

Key KeyOf(int key) {
  switch (key) {
    case Qt::Key_Left:
      return Key::Left;
    case Qt::Key_Right:
      return Key::Right;
    case Qt::Key_Up:
      return Key::Up;
    case Qt::Key_Down:
      return Key::Down;
    case Qt::Key_PageUp:
      return Key::PageUp;
    case Qt::Key_PageDown:
      return Key::PageDown;
    case Qt::Key_Home:
      return Key::Home;
    case Qt::Key_End:
      return Key::End;
    case Qt::Key_Backspace:
      return Key::Backspace;
    case Qt::Key_Delete:
      return Key::Delete;
    case Qt::Key_Insert:
      return Key::Insert;
    case Qt::Key_F10:
      return Key::F10;
    case Qt::Key_A:
      return Key::A;
    case Qt::Key_C:
      return Key::C;
    case Qt::Key_V:
      return Key::V;
    case Qt::Key_X:
      return Key::X;
    case Qt::Key_Y:
      return Key::Y;
    case Qt::Key_Z:
      return Key::Z;
    default:
      return Key::Other;
  }
}

// The modifiers as the table knows them; the keypad counts as none.
Modifiers ModifiersOf(const QKeyEvent* event) {
  const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
  unsigned out = kNoModifier;
  if ((held & Qt::ShiftModifier) != 0) out |= kShift;
  if ((held & Qt::ControlModifier) != 0) out |= kControl;
  if ((held & Qt::AltModifier) != 0) out |= kAlt;
  if ((held & Qt::MetaModifier) != 0) out |= kMeta;
  if ((held & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) !=
      0) {
    out |= kOtherModifier;
  }
  return static_cast<Modifiers>(out);
}

}  // namespace

bool TextView::HandleShortcut(QKeyEvent* event) {
  const Key key = KeyOf(event->key());
  const Modifiers held = ModifiersOf(event);
  if (!IsShortcut(key, held)) return false;
  Run(CommandFor(key, held).What, false);
  event->accept();
  return true;
}

bool TextView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    try {
      auto* key = static_cast<QKeyEvent*>(event);
      const Modifiers held = ModifiersOf(key);
      if (IsShortcut(KeyOf(key->key()), held) ||
          ((held == kNoModifier || held == kShift) && IsTypedText(key->text()))) {
        event->accept();
        return true;
      }
    } catch (...) {
      Failed();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void TextView::keyPressEvent(QKeyEvent* event) try {
  if (!IsModifierKey(event->key())) EndPreedit();
  if (HandleShortcut(event)) return;
  const Modifiers held = ModifiersOf(event);
  const bool control = (held & kControl) != 0;
  if (const Bound bound = CommandFor(KeyOf(event->key()), held);
      bound.What != textedit::Command::None) {
    Run(bound.What, bound.Select);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Here only when the view wants tabs (focusNextPrevChild).
      if (wantTabs_ && !control) {
        if (event->key() == Qt::Key_Tab) document_.Insert(u"\t", EditKind::Typing);
        return;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!control) {
        document_.Insert(u"\r\n", EditKind::Other);
        return;
      }
      break;
    default:
      break;
  }
  if (!control && IsTypedText(event->text())) {
    const QString text = event->text();
    document_.Insert({reinterpret_cast<const char16_t*>(text.constData()),
                      static_cast<std::size_t>(text.size())},
                     EditKind::Typing);
    return;
  }
  event->ignore();
} catch (...) {
  Failed();
}

}  // namespace textedit::qt
