#pragma once

// The form's font for the Windows text area's tests and benchmark:
// "MS Sans Serif", 8 points at 96 dots per inch.

#include <windows.h>

#include <string>

namespace kelto::test {

inline HFONT FormFont() {
  LOGFONTW log{};
  log.lfHeight = -11;
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = DEFAULT_CHARSET;
  std::wstring(L"MS Sans Serif").copy(log.lfFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectW(&log);
}

}  // namespace kelto::test
