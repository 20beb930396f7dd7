/*
 * Carries the memo and the button from form resource to native control: ReadProperty fills the
 * fields, then CreatePeer passes the object itself to the form's peer. A memo's content has one
 * home at a time, text_ before a native memo is attached and the peer from then on, and
 * PeerAttached hands it over. A click holds a command open on the memos around the handler, so the
 * handler's SetText calls land inside it.
 */
#include "StdCtrls.h"

#include <vector>

#include "Backend.h"

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner) {}

bool TMemo::ReadProperty(const TPropertyValue& Value) {
  const std::string& p = Value.Property;
  if (p == "ScrollBars") {
    ScrollBars = Value.AsEnum<TScrollStyle>({{"ssNone", TScrollStyle::ssNone},
                                             {"ssHorizontal", TScrollStyle::ssHorizontal},
                                             {"ssVertical", TScrollStyle::ssVertical},
                                             {"ssBoth", TScrollStyle::ssBoth}});
  } else if (p == "WordWrap") {
    WordWrap = Value.AsBoolean();
  } else if (p == "WantTabs") {
    WantTabs = Value.AsBoolean();
  } else if (p == "MaxLength") {
    MaxLength = Value.AsCount();
  } else if (p == "ReadOnly") {
    ReadOnly = Value.AsBoolean();
  } else {
    return TWinControl::ReadProperty(Value);
  }
  return true;
}

std::unique_ptr<forms::backend::ControlPeer> TMemo::CreatePeer(
    forms::backend::FormPeer& Form, const forms::backend::Bounds& Where) {
  return Form.CreateMemo(*this, Where);
}

// Null both without a peer and with a peer of another kind; Text and SetText then use text_.
forms::backend::MemoPeer* TMemo::NativeMemo() const {
  return dynamic_cast<forms::backend::MemoPeer*>(Peer());
}

std::string TMemo::Text() const {
  if (const auto* peer = NativeMemo()) return peer->Text();
  return text_;
}

void TMemo::SetText(std::string_view Value) {
  if (auto* peer = NativeMemo()) {
    if (!peer->Holds(Value)) peer->ReplaceText(Value);
  } else {
    text_ = Value;
  }
}

// Text set before the native control existed goes in here. It is cleared only after ReplaceText
// returns, so a throw there leaves it intact.
void TMemo::PeerAttached() {
  if (text_.empty()) return;
  if (auto* peer = NativeMemo()) peer->ReplaceText(text_);
  text_.clear();
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {}

bool TButton::ReadProperty(const TPropertyValue& Value) {
  if (Value.Property == "Caption") {
    Caption = Value.AsString();
  } else if (Value.Property == "OnClick") {
    OnClick = Value.AsEvent();
  } else {
    return TWinControl::ReadProperty(Value);
  }
  return true;
}

std::unique_ptr<forms::backend::ControlPeer> TButton::CreatePeer(
    forms::backend::FormPeer& Form, const forms::backend::Bounds& Where) {
  return Form.CreateButton(*this, Where);
}

namespace {

// A command on every memo of Form that has its native control: whatever the
// handler writes into one of them is one undo step there.
class MemoCommands {
 public:
  explicit MemoCommands(const TComponent* Form) {
    if (Form == nullptr) return;
    // Room for all components comes first, so push_back cannot throw after BeginCommand and leave
    // that command without its EndCommand.
    peers_.reserve(static_cast<std::size_t>(Form->ComponentCount()));
    for (int i = 0; i < Form->ComponentCount(); ++i) {
      const auto* memo = dynamic_cast<const TMemo*>(Form->Components(i));
      auto* peer =
          memo == nullptr ? nullptr : dynamic_cast<forms::backend::MemoPeer*>(memo->Peer());
      if (peer == nullptr) continue;
      peer->BeginCommand();
      peers_.push_back(peer);
    }
  }
  ~MemoCommands() {
    for (forms::backend::MemoPeer* peer : peers_) peer->EndCommand();
  }
  // A copy would call EndCommand twice for one BeginCommand.
  MemoCommands(const MemoCommands&) = delete;
  MemoCommands& operator=(const MemoCommands&) = delete;

 private:
  std::vector<forms::backend::MemoPeer*> peers_;
};

}  // namespace

void TButton::Click() {
  if (!OnClick) return;
  // The destructor ends the commands even when OnClick throws, before the exception leaves Click.
  // A button without an owner opens none.
  const MemoCommands command(Owner());
  OnClick(this);
}
