/*
 * Takes position, size and tab order from the form resource and ties a windowed control to its
 * native peer. ReadProperty passes a name it does not know up to the base class, and false from
 * the last one means that no class has it. The control owns its peer, and SetFocus does nothing
 * until one is set.
 */
#include "Controls.h"

#include "Backend.h"

TColor ColorValue(const TPropertyValue& Value) {
  return Value.AsEnum<TColor>({{"clBtnFace", TColor::clBtnFace},
                               {"clWindow", TColor::clWindow},
                               {"clWindowText", TColor::clWindowText}});
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

bool TControl::ReadProperty(const TPropertyValue& Value) {
  const std::string& p = Value.Property;
  // The name picks the member, so the four share one conversion; a bad value throws before the
  // member changes.
  int* target = p == "Left"     ? &Left
                : p == "Top"    ? &Top
                : p == "Width"  ? &Width
                : p == "Height" ? &Height
                                : nullptr;
  if (target == nullptr) return TComponent::ReadProperty(Value);
  *target = Value.AsInteger();
  return true;
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() = default;

bool TWinControl::ReadProperty(const TPropertyValue& Value) {
  if (Value.Property != "TabOrder") return TControl::ReadProperty(Value);
  TabOrder = Value.AsInteger();
  return true;
}

void TWinControl::SetFocus() {
  if (peer_ != nullptr) peer_->SetFocus();
}

std::unique_ptr<forms::backend::ControlPeer> TWinControl::CreatePeer(
    forms::backend::FormPeer& /*Form*/, const forms::backend::Bounds& /*Where*/) {
  throw Exception("Kein Steuerelement f\xC3\xBCr die Klasse " + ClassName());
}

void TWinControl::SetPeer(std::unique_ptr<forms::backend::ControlPeer> APeer) {
  // Stored before PeerAttached runs, so an override can already use Peer().
  peer_ = std::move(APeer);
  if (peer_ != nullptr) PeerAttached();
}
