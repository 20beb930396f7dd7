#pragma once

// Forms and the application object. A form class publishes its component
// fields and event handlers; the form reader fills them from the form
// resource, then the form creates its native window.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"

namespace forms::backend {
class FormPeer;
class Platform;
}  // namespace forms::backend

// A sizeable window with system menu, minimize and maximize buttons, at its
// designed position and size; its client area scrolls to controls beyond
// its edges, and it scales to the screen's resolution.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;
  bool ReadProperty(const TPropertyValue& Value) override;

  // The background of the client area.
  TColor Color = TColor::clBtnFace;
  // The font of the form and its controls.
  TFont Font;
  int PixelsPerInch = 96;
  int TextHeight = 13;  // height of "0" in Font at PixelsPerInch

  // Creates the native window and the native controls, scaled to the
  // screen; the window is not shown yet.
  void CreateHandle();
  void Show();

  // The form's windowed controls, sorted by TabOrder.
  std::vector<TWinControl*> TabOrderList() const;

  // Called by the back end when the window becomes active; the first time,
  // the focus goes to the first control in tab order.
  void NativeActivated();
  // Called by the back end when the user has closed the window.
  void NativeClosed();

  forms::backend::FormPeer* FormPeer() const;

 private:
  bool activated_ = false;
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;
  std::string ClassName() const override { return "TApplication"; }

  void Initialize();
  // Caption of the error boxes of the default exception handler.
  std::string Title;

  // Creates a form owned by the application from the form resource named
  // after its class in capitals ("TFORM1") and creates its native window.
  // The first form created becomes the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    Reference = new T(this);
    InitForm(*Reference);
  }

  // Shows the main form and runs the message loop until Terminate; then
  // frees the forms and the toolkit.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages();
  TForm* MainForm() const { return main_form_; }

  // The default exception handler: an error box with the error icon, OK,
  // Title as caption and ExceptionMessage as text. The loop goes on.
  void ShowException(const std::exception& E);
  // ShowException for the exception being handled: call it in a catch block.
  // Never throws; a box that cannot be shown is left out.
  void HandleException();
  // Runs an event handler; an exception it raises goes to HandleException.
  void Dispatch(const std::function<void()>& Handler);
  // What the error box says of E, in German.
  static std::string ExceptionMessage(const std::exception& E);

  // Frees the forms and then the toolkit. Run does it at its end; a program
  // or test that never runs the loop calls it before returning from main.
  void Finalize();

  // The toolkit, started on first use.
  forms::backend::Platform& Platform();

 private:
  void InitForm(TForm& Form);

  std::unique_ptr<forms::backend::Platform> platform_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
};

// The program's single application object.
extern TApplication* const Application;
