#pragma once

// Forms and the application object. A form class publishes its component
// fields and event handlers; the form reader fills them from the form
// resource, then the form creates its native window.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Controls.h"

namespace forms::backend {
class FormPeer;
class Platform;
}  // namespace forms::backend

enum class TFormBorderStyle : std::uint8_t { bsSizeable };
enum class TPosition : std::uint8_t { poDesigned };
enum class TWindowState : std::uint8_t { wsNormal, wsMinimized, wsMaximized };

struct TBorderIcons {
  bool biSystemMenu = true;
  bool biMinimize = true;
  bool biMaximize = true;
};

// What a form class shows the form reader: fields that receive the
// components of the same name, and methods that events bind to by name.
class TPublished {
 public:
  using FieldSetter = std::function<bool(TComponent*)>;  // false: wrong class

  template <class T>
  void Field(const std::string& FieldName, T*& FieldRef) {
    fields_[FieldName] = [&FieldRef](TComponent* C) {
      auto* typed = dynamic_cast<T*>(C);
      if (typed == nullptr) return false;
      FieldRef = typed;
      return true;
    };
  }
  template <class F>
  void Method(const std::string& MethodName, F* Form, void (F::*Handler)(TObject*)) {
    methods_[MethodName] = [Form, Handler](TObject* Sender) { (Form->*Handler)(Sender); };
  }
  // A published method that is no event handler: it exists, but no event
  // binds to it.
  void OtherMethod(const std::string& MethodName) { methods_[MethodName] = std::nullopt; }

  const FieldSetter* FindField(const std::string& FieldName) const;
  // nullptr: no such method; an empty optional: a method of another shape.
  const std::optional<TNotifyEvent>* FindMethod(const std::string& MethodName) const;
  std::vector<std::string> FieldNames() const;

 private:
  std::map<std::string, FieldSetter> fields_;
  std::map<std::string, std::optional<TNotifyEvent>> methods_;
};

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  TColor Color = TColor::clBtnFace;
  TFont Font;
  int PixelsPerInch = 96;
  int TextHeight = 13;  // height of "0" in Font at PixelsPerInch
  bool OldCreateOrder = false;
  bool Scaled = true;
  bool AutoScroll = true;
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  TBorderIcons BorderIcons;
  TPosition Position = TPosition::poDesigned;
  TWindowState WindowState = TWindowState::wsNormal;

  // Reads a form resource into this form (see FormReader.h).
  void ReadResource(std::string_view ResourceText);
  // Creates the native window and the native controls, scaled to the
  // screen; the window is not shown yet.
  void CreateHandle();
  void Show();
  void Close();

  // The form's windowed controls, sorted by TabOrder.
  std::vector<TWinControl*> TabOrderList() const;

  // Called by the back end when the window becomes active; the first time,
  // the focus goes to the first control in tab order.
  void NativeActivated();
  // Called by the back end when the user has closed the window.
  void NativeClosed();

  forms::backend::FormPeer* FormPeer() const;

  // The form class's published fields and methods.
  virtual void DeclarePublished(TPublished& Published);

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
  // Title as caption and the message as text. The loop goes on.
  void ShowException(const std::exception& E);
  // Runs an event handler; an exception it raises goes to ShowException.
  void Dispatch(const std::function<void()>& Handler);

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
