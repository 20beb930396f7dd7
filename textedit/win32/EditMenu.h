#pragma once

// The context menu of the Windows text area: the core's entries
// (Commands.h: the command, whether it can act, its shortcut), with the
// texts that Windows users know from the system's own edit menu where they
// differ from the core's, each with its shortcut behind a tab.

#include <string>
#include <vector>

#include "Commands.h"

namespace textedit::win32 {

// The entries for the document as it is; Can_paste: the clipboard holds text.
std::vector<MenuEntry> EditMenu(const Document& Text, bool Can_paste);

// An entry's item text for AppendMenu: its text, a tab, its shortcut.
std::wstring MenuItemText(const MenuEntry& Entry);

}  // namespace textedit::win32
