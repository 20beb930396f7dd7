#pragma once

// The editing commands, the keys that call them, and the context menu, in
// terms of no toolkit: each view maps its toolkit's keys onto Key and
// Modifiers, runs the command that the table names, and builds its menu from
// the entries here.

#include <cstdint>
#include <string_view>
#include <vector>

namespace textedit {

class Document;

enum class Command : std::uint8_t {
  None,
  // Caret movement; with Shift each extends the selection instead.
  CharacterLeft,
  CharacterRight,
  WordLeft,
  WordRight,
  LineUp,
  LineDown,
  PageUp,
  PageDown,
  LineStart,
  LineEnd,
  DocumentStart,
  DocumentEnd,
  // Deleting: the selection when there is one, else up to the step.
  DeleteCharacterBack,
  DeleteCharacterForward,
  DeleteWordBack,
  DeleteWordForward,
  DeleteSelection,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  // Opens the context menu at the caret.
  ContextMenu,
};

// The keys that commands are bound to.
enum class Key : std::uint8_t {
  Other,
  Left,
  Right,
  Up,
  Down,
  PageUp,
  PageDown,
  Home,
  End,
  Backspace,
  Delete,
  Insert,
  F10,
  A,
  C,
  V,
  X,
  Y,
  Z,
};

// Other: a modifier that the table knows nothing of (it matches no shortcut).
enum Modifiers : std::uint8_t {
  kNoModifier = 0,
  kShift = 1,
  kControl = 2,
  kAlt = 4,
  kMeta = 8,
  kOtherModifier = 16,
};
constexpr Modifiers operator|(Modifiers A, Modifiers B) {
  return static_cast<Modifiers>(static_cast<unsigned>(A) | static_cast<unsigned>(B));
}

// A command that a key calls, and whether it extends the selection.
struct Bound {
  Command What = Command::None;
  bool Select = false;
};

// The shortcuts (Ctrl+Z, Shift+Delete, ...) need exactly their modifiers;
// the movement and deletion keys look at Control alone, and Shift selects.
// Shortcuts come first: Shift+Delete cuts.
Bound CommandFor(Key Pressed, Modifiers Held);
// Whether a key is one of the shortcuts, which the view takes before any
// shortcut of the window.
bool IsShortcut(Key Pressed, Modifiers Held);

// One entry of the context menu: its German text with the access key marked
// by "&" (no two entries share one), its shortcut as the menu shows it, and
// whether it can be chosen now.
struct MenuEntry {
  Command What = Command::None;
  std::u16string_view Text;
  std::u16string_view Shortcut;
  bool Enabled = false;
  bool SeparatorBefore = false;
};

// The menu for the document as it is; CanPaste: the clipboard holds text.
std::vector<MenuEntry> ContextMenu(const Document& Text, bool Can_paste);

}  // namespace textedit
