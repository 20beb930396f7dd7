// The process's one set of UI Automation's functions, in a file of its own:
// a test program that brings its own Functions::Get links no other.

#include "UiAutomation.h"

namespace textedit::win32::uia {

const Functions& Functions::Get() {
  static const Functions functions;
  return functions;
}

}  // namespace textedit::win32::uia
