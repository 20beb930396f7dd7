#include "EditMenu.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace textedit::win32 {
namespace {

// Where the system's edit menu (the edit control's, Notepad's) marks
// another access key than the core's: "Ausschneiden" takes A, so "Alles
// markieren" takes M. The other entries are the core's ("E&infügen" as in
// the system's menu, "&Wiederherstellen", which it lacks, with W).
struct Override {
  Command What;
  // cppcheck-suppress unusedStructMember ; read through the table's search
  std::u16string_view Text;
};

constexpr Override kWindowsTexts[] = {
    {Command::Cut, u"&Ausschneiden"},
    {Command::SelectAll, u"Alles &markieren"},
};

}  // namespace

std::vector<MenuEntry> EditMenu(const Document& text, bool can_paste) {
  std::vector<MenuEntry> entries = ContextMenu(text, can_paste);
  for (MenuEntry& entry : entries) {
    const auto* found = std::find_if(std::begin(kWindowsTexts), std::end(kWindowsTexts),
                                     [&entry](const Override& o) { return o.What == entry.What; });
    if (found != std::end(kWindowsTexts)) entry.Text = found->Text;
  }
  return entries;
}

std::wstring MenuItemText(const MenuEntry& entry) {
  // char16_t and wchar_t are both UTF-16 code units on Windows.
  std::wstring item(entry.Text.begin(), entry.Text.end());
  if (!entry.Shortcut.empty()) {
    item += L'\t';
    item.append(entry.Shortcut.begin(), entry.Shortcut.end());
  }
  return item;
}

}  // namespace textedit::win32
