#pragma once

// The text that the window benchmarks convert and edit, the same on both
// toolkits so that their figures compare.

#include <cstddef>
#include <string>

namespace kelto::bench {

// Ordinary text whose Kelto-Text is about `size` bytes: lines of some 60
// characters, a "#" now and then, a few umlauts.
inline std::string Lines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "Zeile " + std::to_string(i) +
            ": Gr\xC3\xBC\xC3\x9F"
            "e aus dem Textbereich";
    if (i % 7 == 0) text += " mit # Zeichen";
    text += ", und noch ein paar W\xC3\xB6rter.\r\n";
  }
  return text;
}

}  // namespace kelto::bench
