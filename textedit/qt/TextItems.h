#pragma once

// Where Qt's layout of a whole paragraph cuts it into items, the runs of
// text that it shapes one at a time: where the script changes (a character
// of another script than the run's, not a combining mark), at each tab and
// object character, and every 4096 code units inside a longer run. Glyphs
// do not join, kern or form clusters across a cut, so a piece of the
// paragraph laid out on its own has the same glyphs, and so breaks its lines
// in the same places, only with the same cuts: they follow from the item
// state where the piece starts, which the core carries from line to line.
//
// Not followed: the changes of bidirectional level inside one script (digits
// in right-to-left text), which cut a run as well.

#include <string_view>
#include <vector>

#include "Layout.h"

namespace textedit::qt {

// Qt's longest item.
inline constexpr std::ptrdiff_t kItemLength = 4096;

// Walks Text from State (the state at its start) to the state behind it;
// the index in Text of each cut on the way goes to Cuts when given.
void WalkItems(std::u16string_view Text, ItemState& State, std::vector<std::ptrdiff_t>* Cuts);

}  // namespace textedit::qt
