#include "TextItems.h"

#include <QChar>

namespace textedit::qt {
namespace {

bool IsMark(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
      return true;
    default:
      return false;
  }
}

bool IsAsciiLetter(char16_t c) {
  const auto lower = static_cast<char16_t>(c | 0x20);
  return lower >= u'a' && lower <= u'z';
}

}  // namespace

void WalkItems(std::u16string_view text, ItemState& state, std::vector<std::ptrdiff_t>* cuts) {
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  for (std::ptrdiff_t i = 0; i < size; ++i) {
    const char16_t c = text[static_cast<std::size_t>(i)];
    const char16_t previous = state.Previous;
    state.Previous = c;
    const bool single = c == u'\t' || c == QChar::ObjectReplacementCharacter;
    bool cut = single || state.Single;
    state.Single = single;
    // The script of a character; the second half of a pair has its first's.
    int script = QChar::Script_Common;
    char32_t code = c;
    if (c < 0x80) {
      if (IsAsciiLetter(c)) script = QChar::Script_Latin;
    } else if (!(QChar::isLowSurrogate(c) && QChar::isHighSurrogate(previous))) {
      if (QChar::isHighSurrogate(c) && i + 1 < size &&
          QChar::isLowSurrogate(text[static_cast<std::size_t>(i + 1)])) {
        code = QChar::surrogateToUcs4(c, text[static_cast<std::size_t>(i + 1)]);
      }
      script = QChar::script(code);
    }
    if (script > QChar::Script_Common && script != state.Script) {
      if (state.Script <= QChar::Script_Common) {
        // What came before it, of no script, is of its script.
        state.Script = script;
      } else if (!IsMark(code)) {
        state.Script = script;
        cut = true;
      }
    }
    if (state.Since >= kItemLength) cut = true;
    if (cut && state.Since > 0) {
      state.Since = 0;
      if (cuts != nullptr) cuts->push_back(i);
    }
    ++state.Since;
  }
}

}  // namespace textedit::qt
