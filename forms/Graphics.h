#pragma once

// The colours and the font of the form resource, as the portable layer and
// the back ends both know them.

#include <cstdint>
#include <string>

// The system's colours that the form resource names; each back end shows
// its toolkit's colour of that role.
enum class TColor : std::uint8_t { clBtnFace, clWindow, clWindowText };

struct TFont {
  std::string Name = "MS Sans Serif";
  // Negative: the character height in pixels without internal leading.
  int Height = -11;
  // The colour of the text in the text area.
  TColor Color = TColor::clWindowText;
};
