#include "StdCtrls.h"

#include "Backend.h"
#include "Forms.h"

std::function<void()> TMemo::BeforeNativeWrite;

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner) {}

std::string TMemo::Text() const {
  if (const auto* peer = dynamic_cast<forms::backend::MemoPeer*>(Peer())) return peer->Text();
  return text_;
}

void TMemo::SetText(std::string_view Value) {
  if (Text() == Value) return;
  if (auto* peer = dynamic_cast<forms::backend::MemoPeer*>(Peer())) {
    if (BeforeNativeWrite) BeforeNativeWrite();
    peer->ReplaceText(Value);
  } else {
    text_ = Value;
  }
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

void TMemo::PeerAttached() {
  if (text_.empty()) return;
  if (auto* peer = dynamic_cast<forms::backend::MemoPeer*>(Peer())) peer->ReplaceText(text_);
  text_.clear();
}
