#pragma once

// The multi-line text area and the push button.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Controls.h"

enum class TScrollStyle : std::uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* AOwner);
  std::string ClassName() const override { return "TMemo"; }

  // The whole content as UTF-8, line breaks as CR LF. Lone UTF-16 surrogates
  // of the native control come out in generalized UTF-8 (see Wtf8.h).
  std::string Text() const;
  // Compares with the current content first and sends nothing when equal;
  // otherwise replaces the whole content at once.
  void SetText(std::string_view Value);

  TScrollStyle ScrollBars = TScrollStyle::ssNone;
  bool WordWrap = true;
  bool WantReturns = true;
  bool WantTabs = false;
  int MaxLength = 0;  // 0: no limit
  bool ReadOnly = false;

  // Test seam: called before every write that reaches the native control,
  // so that a test can make a write fail as the platform would.
  static std::function<void()> BeforeNativeWrite;

 protected:
  void PeerAttached() override;

 private:
  std::string text_;  // the content until the native control exists
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);
  std::string ClassName() const override { return "TButton"; }

  // Calls OnClick with this button as sender. The back ends call it through
  // TApplication::Dispatch, so that an exception reaches the default handler.
  void Click();

  TNotifyEvent OnClick;
  bool Default = false;
  bool Cancel = false;
};
