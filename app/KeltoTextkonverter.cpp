// Start-up: the application object, its title, the main window from its
// form resource, and the message loop until the window is closed.

#include <exception>

#include "Forms.h"
#include "Unit1.h"

int main() {
  try {
    Application->Initialize();
    Application->Title = "Kelto Textkonverter";
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& e) {
    Application->ShowException(e);
    Application->Finalize();
    return 1;
  }
  return 0;
}
