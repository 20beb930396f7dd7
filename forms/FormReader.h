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
// creates each inner object by class name, sets its properties, puts it in
// the form's published field of its name and binds events to the form's
// published methods. Anything it cannot resolve raises EReadError with the
// name and its line. It creates no native window.

#include <functional>
#include <string>
#include <string_view>

#include "Forms.h"

namespace forms {

using ComponentFactory = std::function<TComponent*(TComponent* Owner)>;

// The classes the reader can create; TMemo, TButton and TXPManifest are
// registered from the start.
void RegisterClass(const std::string& ClassName, ComponentFactory Factory);

// Reads ResourceText into Form. The outer object's class must be the form's
// own class; its name becomes the form's Name.
void ReadForm(TForm& Form, std::string_view ResourceText);

}  // namespace forms
