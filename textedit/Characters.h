#pragma once

// What the editor asks of the platform's Unicode support: which characters
// are spaces, letters, digits or marks, and where the characters that a user
// sees as one (grapheme clusters) begin. The toolkit's view implements it;
// the rules that build on it (word classes, caret steps) are the core's.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace textedit {

class CharacterRules {
 public:
  CharacterRules() = default;
  CharacterRules(const CharacterRules&) = delete;
  CharacterRules& operator=(const CharacterRules&) = delete;
  virtual ~CharacterRules() = default;

  // White space of any kind (a line break included).
  virtual bool IsSpace(char16_t C) const = 0;
  // A letter, a digit or a combining mark.
  virtual bool IsLetterNumberOrMark(char16_t C) const = 0;
  // Grapheme boundaries inside Window (its start and end are boundaries):
  // the first after At, the last before At, and whether At is one.
  virtual std::ptrdiff_t NextBoundary(std::u16string_view Window, std::ptrdiff_t At) const = 0;
  virtual std::ptrdiff_t PreviousBoundary(std::u16string_view Window, std::ptrdiff_t At) const = 0;
  virtual bool IsBoundary(std::u16string_view Window, std::ptrdiff_t At) const = 0;
  // Whether the glyphs of After may depend on Before beside it: letters that
  // join (Arabic), where a layout that starts at After shapes it alone.
  virtual bool JoinsAcross(char16_t Before, char16_t After) const = 0;
};

// What a double click selects and a word step jumps over: a run of one class.
enum class WordClass : std::uint8_t { Space, Word, Other };

inline bool IsSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDFFF; }
inline bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

}  // namespace textedit
