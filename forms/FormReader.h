#pragma once

// The form resource: a text of nested objects,
//
//   object Form1: TForm1
//     Left = 269
//     Caption = 'Kelto Textkonverter'
//     Font.Style = []
//     object Button1: TButton
//       OnClick = Button1Click
//     end
//   end
//
// Values are integers, quoted strings ('' for a quote, #NNN for a character
// code, pieces joined by +), identifiers and sets in brackets. The reader
// only parses: it creates each inner object through the class registry,
// puts it in the root's published field of its name and hands each property
// to its object (TComponent::ReadProperty), which also binds events to the
// root's published methods. Anything that cannot be resolved raises
// EReadError with the name and its line. It creates no native window.

#include <string_view>

#include "Classes.h"

namespace forms {

// Reads ResourceText into Root, a form. The outer object's class must be
// the root's own class; its name becomes the root's Name.
void ReadForm(TComponent& Root, std::string_view ResourceText);

}  // namespace forms
