#pragma once

// Visual controls: position, size and tab order as the form resource gives
// them, and the windowed control that makes its own native peer.

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "Graphics.h"

namespace forms::backend {
struct Bounds;
class ControlPeer;
class FormPeer;
}  // namespace forms::backend

// Reads a colour property: clBtnFace, clWindow or clWindowText.
TColor ColorValue(const TPropertyValue& Value);

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  bool ReadProperty(const TPropertyValue& Value) override;

  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  std::string Caption;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;
  bool ReadProperty(const TPropertyValue& Value) override;

  // The form's controls are created in this order, which is the order of
  // Tab; -1: not given, such controls come first, in order of creation.
  int TabOrder = -1;

  void SetFocus();

  // The native control on Form, at Where (in the form's client area,
  // already scaled). A class without one raises std::logic_error.
  virtual std::unique_ptr<forms::backend::ControlPeer> CreatePeer(
      forms::backend::FormPeer& Form, const forms::backend::Bounds& Where);
  // The native window, once created, or nullptr. The peer belongs to this
  // control.
  void SetPeer(std::unique_ptr<forms::backend::ControlPeer> APeer);
  forms::backend::ControlPeer* Peer() const { return peer_.get(); }

 protected:
  // The native control has just been created.
  virtual void PeerAttached() {}

 private:
  std::unique_ptr<forms::backend::ControlPeer> peer_;
};
