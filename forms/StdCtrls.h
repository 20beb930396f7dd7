#pragma once

// The multi-line text area and the push button.

#include <cstdint>
#include <string>
#include <string_view>

#include "Controls.h"

namespace forms::backend {
class MemoPeer;
}

enum class TScrollStyle : std::uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

// Enter inserts a line break (CR LF) in every memo here.
class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* AOwner);
  std::string ClassName() const override { return "TMemo"; }
  bool ReadProperty(const TPropertyValue& Value) override;
  std::unique_ptr<forms::backend::ControlPeer> CreatePeer(
      forms::backend::FormPeer& Form, const forms::backend::Bounds& Where) override;

  // The whole content as UTF-8, line breaks as CR LF. Lone UTF-16 surrogates
  // of the native control come out in generalized UTF-8 (see Wtf8.h).
  std::string Text() const;
  // Compares with the current content first and sends nothing when equal;
  // otherwise replaces the whole content at once.
  void SetText(std::string_view Value);

  // The properties below are read when the native control is created.
  TScrollStyle ScrollBars = TScrollStyle::ssNone;
  // Long lines break at the right edge, on screen only; off: they scroll.
  bool WordWrap = true;
  // Tab inserts a tab character instead of moving the focus.
  bool WantTabs = false;
  // The most UTF-16 code units the user can type or paste, a line break
  // counting two; 0: no limit. SetText is not limited.
  int MaxLength = 0;
  bool ReadOnly = false;

 protected:
  void PeerAttached() override;

 private:
  forms::backend::MemoPeer* NativeMemo() const;

  std::string text_;  // the content until the native control exists
};

// Neither the default nor the cancel button: Enter presses the focused one.
class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);
  std::string ClassName() const override { return "TButton"; }
  bool ReadProperty(const TPropertyValue& Value) override;
  std::unique_ptr<forms::backend::ControlPeer> CreatePeer(
      forms::backend::FormPeer& Form, const forms::backend::Bounds& Where) override;

  // Calls OnClick with this button as sender, within a command on the
  // memos of the button's form (MemoPeer::BeginCommand): all that the
  // handler writes into one of them is undone at once. The back ends call it
  // through TApplication::Dispatch, so that an exception reaches the
  // default handler.
  void Click();

  TNotifyEvent OnClick;
};
