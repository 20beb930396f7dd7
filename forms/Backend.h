#pragma once

// What a back end implements: the native windows behind the components and
// the toolkit's services. Exactly one back end is linked into a program
// (forms/qt/ or forms/win32/); it defines CreatePlatform.
//
// The portable layer decides every value (bounds already scaled, tab order,
// the compare before a write); a back end only carries it out. Text crosses
// this interface as UTF-8 in the generalized form of Wtf8.h, line breaks as
// CR LF.
//
// Calls back into the portable layer, all on the loop's thread:
// - a button pressed by mouse or keyboard (Click opens a command on the
//   form's memos around the handler):
//     Application->Dispatch([&] { Button.Click(); });
// - the window became active:       Form.NativeActivated();
// - the user closed the window:     Form.NativeClosed();  (no question asked)

#include <memory>
#include <string>
#include <string_view>

#include "Graphics.h"

class TForm;
class TMemo;
class TButton;

namespace forms::backend {

struct Bounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const Bounds&) const = default;
};

class ControlPeer {
 public:
  ControlPeer() = default;
  ControlPeer(const ControlPeer&) = delete;
  ControlPeer& operator=(const ControlPeer&) = delete;
  virtual ~ControlPeer() = default;

  virtual void SetFocus() = 0;
};

// Multi-line edit in the form's font, its text in the font's colour; Enter
// inserts a line break; ScrollBars, WordWrap, WantTabs, MaxLength and
// ReadOnly as TMemo says.
class MemoPeer : public ControlPeer {
 public:
  // The whole content; line breaks as CR LF, no soft breaks.
  virtual std::string Text() const = 0;
  // Whether the content is Utf8 already, as a write of it would leave it.
  virtual bool Holds(std::string_view Utf8) const = 0;
  // Replaces the whole content at once. The caller has compared already.
  virtual void ReplaceText(std::string_view Utf8) = 0;
  // Around a command of the program (a button's handler): all writes of
  // ReplaceText until the matching EndCommand are one undo step. Nested
  // pairs belong to the outermost.
  virtual void BeginCommand() = 0;
  virtual void EndCommand() = 0;
};

// Push button with TButton::Caption: neither default nor cancel button;
// click, Space or Enter while focused press it.
class ButtonPeer : public ControlPeer {};

// The window frame has a designed border of this size: outer 793 x 593
// leaves a client area of 785 x 566.
inline constexpr int kDesignedFrameWidth = 8;
inline constexpr int kDesignedFrameHeight = 27;

struct FormLayout {
  // Screen position and outer size as designed (Position poDesigned).
  Bounds Window;
  // The client area is never smaller than this (outer size less the designed frame).
  int MinClientWidth = 0;
  int MinClientHeight = 0;
  // The background of the client area.
  TColor Color = TColor::clBtnFace;
  // The form's font with its height for this screen.
  TFont Font;
};

// Sizeable frame with system menu, minimize and maximize; caption
// TForm::Caption; created hidden.
class FormPeer : public ControlPeer {
 public:
  // Bounds are in the scrolled client area, already scaled. The controls
  // come in tab order: Tab moves forward, Shift+Tab backward through them
  // in the order of creation, wrapping around.
  virtual std::unique_ptr<MemoPeer> CreateMemo(TMemo& Memo, const Bounds& Where) = 0;
  virtual std::unique_ptr<ButtonPeer> CreateButton(TButton& Button, const Bounds& Where) = 0;
  // The right-most and lowest control edge: while the client area is
  // smaller, the window shows its own scroll bars (AutoScroll).
  virtual void SetScrollRange(int Width, int Height) = 0;
  // In the normal state, or as the program's start-up asks.
  virtual void Show() = 0;
};

class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // The embedded form resource of that name ("TFORM1"); throws
  // std::runtime_error when the executable has none.
  virtual std::string FormResource(const std::string& Name) = 0;
  virtual int ScreenPixelsPerInch() = 0;
  // The height in pixels of "0" in the font the toolkit uses for Font
  // (Font.Height already for this screen): ascent plus descent.
  virtual int TextHeight(const TFont& Font) = 0;
  virtual std::unique_ptr<FormPeer> CreateForm(TForm& Form, const FormLayout& Layout) = 0;
  // The message loop; returns after Terminate.
  virtual void Run() = 0;
  virtual void Terminate() = 0;
  // Handles the messages that are waiting, then returns.
  virtual void ProcessMessages() = 0;
  // Modal error box: error icon, one OK button.
  virtual void ShowError(const std::string& Caption, const std::string& Text) = 0;
};

// Starts the toolkit. Defined by the back end.
std::unique_ptr<Platform> CreatePlatform();

}  // namespace forms::backend
