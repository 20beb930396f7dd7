#include "Controls.h"

#include "Backend.h"

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() = default;

bool TWinControl::Focused() const { return peer_ != nullptr && peer_->Focused(); }

void TWinControl::SetFocus() {
  if (peer_ != nullptr) peer_->SetFocus();
}

void TWinControl::SetPeer(std::unique_ptr<forms::backend::ControlPeer> APeer) {
  peer_ = std::move(APeer);
  if (peer_ != nullptr) PeerAttached();
}
