#include "Wtf8.h"

#include <cstdint>

namespace forms {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsLead(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsTrail(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one sequence at text[i]; returns its length, 0 when invalid.
std::size_t Decode(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  const std::uint8_t b0 = at(0);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (at(k) & 0x3Fu);
  }
  return cp < min || cp > 0x10FFFF ? 0 : length;
}

}  // namespace

void AppendUtf8(std::string& Out, char32_t CodePoint) {
  const auto byte = [&Out](std::uint32_t b) { Out.push_back(static_cast<char>(b)); };
  const std::uint32_t cp = CodePoint;
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToWtf8(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    // A run of ASCII, the common case, is copied without a check per byte.
    std::size_t ascii = i;
    while (ascii < Text.size() && Text[ascii] < 0x80) ++ascii;
    if (ascii > i) {
      const std::size_t at = out.size();
      out.resize(at + (ascii - i));
      for (std::size_t k = i; k < ascii; ++k) out[at + (k - i)] = static_cast<char>(Text[k]);
      i = ascii;
      if (i == Text.size()) break;
    }
    std::uint32_t u = Text[i];
    if (IsLead(u) && i + 1 < Text.size() && IsTrail(Text[i + 1])) {
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(Text[i + 1]) - 0xDC00);
      ++i;
    }
    AppendUtf8(out, u);
  }
  return out;
}

std::u16string Wtf8ToUtf16(std::string_view Text) {
  std::u16string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size();) {
    std::size_t ascii = i;
    while (ascii < Text.size() && static_cast<std::uint8_t>(Text[ascii]) < 0x80) ++ascii;
    if (ascii > i) {
      const std::size_t at = out.size();
      out.resize(at + (ascii - i));
      for (std::size_t k = i; k < ascii; ++k) out[at + (k - i)] = static_cast<char16_t>(Text[k]);
      i = ascii;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t length = Decode(Text, i, cp);
    if (length == 0) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    i += length;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace forms
