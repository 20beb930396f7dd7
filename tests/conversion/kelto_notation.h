#pragma once

// The notation of the format's examples, for readable test tables: "¶" is
// the pair CR LF, "{CR}" and "{LF}" a lone control character, every other
// character itself. Show writes a text back in the same notation (a lone
// byte outside printable ASCII as {xx}) for failure messages.

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "kelto_text.h"

namespace kelto::testing {

inline std::string Text(std::string_view notation) {
  std::string text;
  for (std::size_t i = 0; i < notation.size();) {
    const std::string_view rest = notation.substr(i);
    if (rest.starts_with("¶")) {
      text += "\r\n";
      i += std::string_view("¶").size();
    } else if (rest.starts_with("{CR}")) {
      text += '\r';
      i += 4;
    } else if (rest.starts_with("{LF}")) {
      text += '\n';
      i += 4;
    } else {
      text += notation[i++];
    }
  }
  return text;
}

inline std::string Show(std::string_view text) {
  std::string shown = "«";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text.substr(i).starts_with("\r\n")) {
      shown += "¶";
      ++i;
    } else if (byte == '\r') {
      shown += "{CR}";
    } else if (byte == '\n') {
      shown += "{LF}";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "{%02x}", byte);
      shown += hex;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown + "»";
}

}  // namespace kelto::testing

namespace kelto {

inline std::ostream& operator<<(std::ostream& os, Refusal reason) {
  switch (reason) {
    case Refusal::None:
      return os << "None";
    case Refusal::EscapedMarker:
      return os << "EscapedMarker";
    case Refusal::BackslashBeforeLineBreak:
      return os << "BackslashBeforeLineBreak";
  }
  return os << "Refusal(?)";
}

inline void PrintTo(const RefusedPair& pair, std::ostream* os) {
  *os << "{" << pair.reason << ", " << pair.offset << "}";
}

}  // namespace kelto
