#include "Commands.h"

#include <algorithm>
#include <iterator>

#include "Document.h"

namespace textedit {
namespace {

struct Shortcut {
  Modifiers Held;
  Key Pressed;
  Command What;
};

constexpr Shortcut kShortcuts[] = {
    {kControl, Key::Z, Command::Undo},          {kControl, Key::Y, Command::Redo},
    {kControl | kShift, Key::Z, Command::Redo}, {kControl, Key::X, Command::Cut},
    {kShift, Key::Delete, Command::Cut},        {kControl, Key::C, Command::Copy},
    {kControl, Key::Insert, Command::Copy},     {kControl, Key::V, Command::Paste},
    {kShift, Key::Insert, Command::Paste},      {kControl, Key::A, Command::SelectAll},
    {kShift, Key::F10, Command::ContextMenu},
};

// A key, alone and with Control.
struct Motion {
  Key Pressed;
  Command Alone;
  Command WithControl;
  // cppcheck-suppress unusedStructMember ; read through the table's search
  bool Selects;  // Shift extends the selection
};

constexpr Motion kMotions[] = {
    {Key::Left, Command::CharacterLeft, Command::WordLeft, true},
    {Key::Right, Command::CharacterRight, Command::WordRight, true},
    {Key::Up, Command::LineUp, Command::LineUp, true},
    {Key::Down, Command::LineDown, Command::LineDown, true},
    {Key::PageUp, Command::PageUp, Command::PageUp, true},
    {Key::PageDown, Command::PageDown, Command::PageDown, true},
    {Key::Home, Command::LineStart, Command::DocumentStart, true},
    {Key::End, Command::LineEnd, Command::DocumentEnd, true},
    {Key::Backspace, Command::DeleteCharacterBack, Command::DeleteWordBack, false},
    {Key::Delete, Command::DeleteCharacterForward, Command::DeleteWordForward, false},
};

const Shortcut* FindShortcut(Key pressed, Modifiers held) {
  const auto* found =
      std::find_if(std::begin(kShortcuts), std::end(kShortcuts),
                   [&](const Shortcut& s) { return s.Pressed == pressed && s.Held == held; });
  return found == std::end(kShortcuts) ? nullptr : found;
}

}  // namespace

bool IsShortcut(Key pressed, Modifiers held) { return FindShortcut(pressed, held) != nullptr; }

Bound CommandFor(Key pressed, Modifiers held) {
  if (const Shortcut* shortcut = FindShortcut(pressed, held)) return {shortcut->What, false};
  const auto* motion = std::find_if(std::begin(kMotions), std::end(kMotions),
                                    [&](const Motion& m) { return m.Pressed == pressed; });
  if (motion == std::end(kMotions)) return {};
  const bool control = (held & kControl) != 0;
  return {control ? motion->WithControl : motion->Alone, motion->Selects && (held & kShift) != 0};
}

std::vector<MenuEntry> ContextMenu(const Document& text, bool can_paste) {
  const bool selection = text.HasSelection();
  const bool editable = !text.ReadOnly();
  return {
      {Command::Undo, u"&R\u00fcckg\u00e4ngig", u"Strg+Z", editable && text.CanUndo(), false},
      {Command::Redo, u"&Wiederherstellen", u"Strg+Y", editable && text.CanRedo(), false},
      {Command::Cut, u"A&usschneiden", u"Strg+X", editable && selection, true},
      {Command::Copy, u"&Kopieren", u"Strg+C", selection, false},
      {Command::Paste, u"E&inf\u00fcgen", u"Strg+V", editable && can_paste, false},
      {Command::DeleteSelection, u"&L\u00f6schen", u"Entf", editable && selection, false},
      {Command::SelectAll, u"&Alles markieren", u"Strg+A", text.Size() > 0 && !text.AllSelected(),
       true},
  };
}

}  // namespace textedit
