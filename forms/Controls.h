#pragma once

// Visual controls: position, size, font and tab order as the form resource
// gives them. These values are read when the native window is created.

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"

namespace forms::backend {
class ControlPeer;
}

enum class TColor : std::uint8_t { clBtnFace, clWindow, clWindowText };
enum class TFontCharset : std::uint8_t { DEFAULT_CHARSET };
enum class TAlign : std::uint8_t { alNone };

struct TAnchors {
  bool akLeft = true;
  bool akTop = true;
  bool akRight = false;
  bool akBottom = false;
};

struct TFont {
  std::string Name = "MS Sans Serif";
  // Negative: the character height in pixels without internal leading.
  int Height = -11;
  TFontCharset Charset = TFontCharset::DEFAULT_CHARSET;
  TColor Color = TColor::clWindowText;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
};

class TWinControl;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);

  // The control that holds this one; the form for every control here.
  TWinControl* Parent = nullptr;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  std::string Caption;
  TAlign Align = TAlign::alNone;
  TAnchors Anchors;
  bool ParentFont = true;
  bool Visible = true;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int TabOrder = -1;  // -1: not given; such controls come first, in order of creation
  bool TabStop = true;

  bool HandleAllocated() const { return peer_ != nullptr; }
  bool Focused() const;
  void SetFocus();

  // Called by the form when its native window is created, and when it is
  // destroyed (nullptr). The peer belongs to this control.
  void SetPeer(std::unique_ptr<forms::backend::ControlPeer> APeer);
  forms::backend::ControlPeer* Peer() const { return peer_.get(); }

 protected:
  // The native control has just been created.
  virtual void PeerAttached() {}

 private:
  std::unique_ptr<forms::backend::ControlPeer> peer_;
};
