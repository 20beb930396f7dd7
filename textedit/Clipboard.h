#pragma once

// The line breaks of copy and paste. The text keeps every line break as it
// came (CR LF, a lone CR or LF, U+2028, U+2029); other programs expect LF.

#include <cstddef>
#include <string>
#include <string_view>

namespace textedit {

// What a copy hands over: the text of First and then Second (the two sides
// of the buffer's gap) with each CR LF as LF, in one pass that copies the
// runs between CRs whole.
std::u16string ForClipboard(std::u16string_view First, std::u16string_view Second = {});
// A copy of this many units is written in parts on several threads at once.
inline constexpr std::size_t kCopyPart = std::size_t{4} << 20;

// The same into Out, which has room for all of First and Second; returns
// the end of what it wrote. A copy of at least twice Part_units units is cut
// into parts of at least Part_units units, never between a CR and its LF,
// that several threads write at once (Parallel.h): the pages of a fresh
// Out are put in place side by side. The result is the same.
char16_t* WriteForClipboard(std::u16string_view First, std::u16string_view Second, char16_t* Out,
                            std::size_t Part_units = kCopyPart);

// What a paste inserts: each LF and each CR LF as CR LF, all else as it is.
std::u16string FromClipboard(std::u16string_view Text);

}  // namespace textedit
