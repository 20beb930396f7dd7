#pragma once

// UTF-16 <-> generalized UTF-8 (WTF-8), lossless for every UTF-16 string:
// a surrogate pair becomes one four-byte sequence, a lone surrogate its own
// three-byte sequence, so that it survives the way through the conversions
// and back. Both toolkits hold UTF-16; the layer's text is UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace forms {

std::string Utf16ToWtf8(std::u16string_view Text);

// Appends the one to four bytes of CodePoint (up to U+10FFFF; a surrogate
// code point as its own three bytes).
void AppendUtf8(std::string& Out, char32_t CodePoint);

// Decodes generalized UTF-8; a three-byte lead surrogate directly followed
// by a three-byte trail surrogate yields the pair. A byte that starts no
// valid sequence (overlong, beyond U+10FFFF, cut short) becomes U+FFFD.
std::u16string Wtf8ToUtf16(std::string_view Text);
// The same into Out, which has room for Wtf8.size() units (never more are
// needed); returns how many it wrote.
std::size_t WriteUtf16(std::string_view Wtf8, char16_t* Out);
// Whether Wtf8 decodes to Utf16, without making the decoded copy.
bool DecodesTo(std::string_view Wtf8, std::u16string_view Utf16);

// Decodes Wtf8 onto the end of Out, piece by piece through a small buffer:
// Out grows by exactly the units, so that with room for Wtf8.size() more
// (never more are needed) it allocates nothing and touches no memory beyond
// them.
void AppendUtf16(std::string_view Wtf8, std::u16string& Out);
// At least as many as the CR, LF, U+2028 and U+2029 that Wtf8 decodes to:
// its CR, LF and 0xE2 bytes (with which U+2028 and U+2029 begin).
std::size_t LineBreaksAtMost(std::string_view Wtf8);

}  // namespace forms
