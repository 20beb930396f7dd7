#include "Forms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>

#include "Backend.h"
#include "FormReader.h"
#include "StdCtrls.h"
#include "XPMan.h"

namespace {

// The classes of the layer that a form resource can name. Registered here,
// since every program with a form links this file.
[[maybe_unused]] const bool registered = forms::RegisterClass<TMemo>("TMemo") &&
                                         forms::RegisterClass<TButton>("TButton") &&
                                         forms::RegisterClass<TXPManifest>("TXPManifest");

// a * b / c, rounded half away from zero.
int MulDiv(int a, int b, int c) {
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (product < 0) != (c < 0) ? -(std::abs(c) / 2) : std::abs(c) / 2;
  return static_cast<int>((product + half) / c);
}

std::string UpperAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  });
  return s;
}

}  // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {}

TForm::~TForm() {
  // The controls' native windows go before the form's own.
  DestroyComponents();
}

bool TForm::ReadProperty(const TPropertyValue& Value) {
  const std::string& p = Value.Property;
  if (p == "Caption") {
    Caption = Value.AsString();
  } else if (p == "Color") {
    Color = ColorValue(Value);
  } else if (p == "Font.Name") {
    Font.Name = Value.AsString();
  } else if (p == "Font.Height") {
    Font.Height = Value.AsInteger();
  } else if (p == "Font.Color") {
    Font.Color = ColorValue(Value);
  } else if (p == "Font.Charset") {
    // The text is Unicode on both toolkits; a character set picks nothing.
    Value.AsEnum<bool>({{"DEFAULT_CHARSET", true}});
  } else if (p == "Font.Style") {
    // The designed font has no style; bold, italic and the like are not offered.
    if (Value.Kind != TPropertyValue::TKind::Set || !Value.Members.empty()) Value.Invalid();
  } else if (p == "PixelsPerInch") {
    PixelsPerInch = Value.AsPositive();
  } else if (p == "TextHeight") {
    TextHeight = Value.AsPositive();
  } else if (p == "OldCreateOrder") {
    // Orders the designer's OnCreate and OnDestroy events, which no form here has.
    Value.AsBoolean();
  } else if (p == "TabOrder") {
    return false;  // a form is no stop in a tab order
  } else {
    return TWinControl::ReadProperty(Value);
  }
  return true;
}

void TForm::CreateHandle() {
  forms::backend::Platform& platform = Application->Platform();
  forms::backend::FormLayout layout;
  layout.Window = {Left, Top, Width, Height};
  layout.MinClientWidth = Width - forms::backend::kDesignedFrameWidth;
  layout.MinClientHeight = Height - forms::backend::kDesignedFrameHeight;
  layout.Color = Color;
  layout.Font = Font;

  // Scaled: the font follows the screen's resolution, and when its "0" is
  // not as high as at design time, every control edge follows the font.
  layout.Font.Height = MulDiv(Font.Height, platform.ScreenPixelsPerInch(), PixelsPerInch);
  const int newTextHeight = platform.TextHeight(layout.Font);
  const auto scale = [&](int edge) {
    return newTextHeight == TextHeight ? edge : MulDiv(edge, newTextHeight, TextHeight);
  };

  SetPeer(platform.CreateForm(*this, layout));
  // In tab order: each control comes after the one created before it.
  int scroll_width = 0;
  int scroll_height = 0;
  for (TWinControl* control : TabOrderList()) {
    const int left = scale(control->Left);
    const int top = scale(control->Top);
    const forms::backend::Bounds where{left, top, scale(control->Left + control->Width) - left,
                                       scale(control->Top + control->Height) - top};
    scroll_width = std::max(scroll_width, where.Left + where.Width);
    scroll_height = std::max(scroll_height, where.Top + where.Height);
    control->SetPeer(control->CreatePeer(*FormPeer(), where));
  }
  FormPeer()->SetScrollRange(scroll_width, scroll_height);
}

// Show changes the native window. NOLINTNEXTLINE(readability-make-member-function-const)
void TForm::Show() {
  if (FormPeer() != nullptr) FormPeer()->Show();
}

std::vector<TWinControl*> TForm::TabOrderList() const {
  std::vector<TWinControl*> list;
  for (int i = 0; i < ComponentCount(); ++i) {
    if (auto* control = dynamic_cast<TWinControl*>(Components(i))) list.push_back(control);
  }
  std::stable_sort(list.begin(), list.end(), [](const TWinControl* a, const TWinControl* b) {
    return a->TabOrder < b->TabOrder;
  });
  return list;
}

void TForm::NativeActivated() {
  if (activated_) return;
  activated_ = true;
  const std::vector<TWinControl*> order = TabOrderList();
  if (!order.empty()) order.front()->SetFocus();
}

void TForm::NativeClosed() {
  if (Application->MainForm() == this) Application->Terminate();
}

forms::backend::FormPeer* TForm::FormPeer() const {
  return static_cast<forms::backend::FormPeer*>(Peer());
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() { Finalize(); }

void TApplication::Initialize() { Platform(); }

void TApplication::InitForm(TForm& Form) {
  if (main_form_ == nullptr) main_form_ = &Form;
  forms::ReadForm(Form, Platform().FormResource(UpperAscii(Form.ClassName())));
  Form.CreateHandle();
}

void TApplication::Run() {
  if (main_form_ != nullptr && !terminated_) {
    main_form_->Show();
    Platform().Run();
  }
  Finalize();
}

void TApplication::Terminate() {
  terminated_ = true;
  if (platform_ != nullptr) platform_->Terminate();
}

void TApplication::ProcessMessages() { Platform().ProcessMessages(); }

namespace {
constexpr char kUnexpectedError[] =
    "Ein unerwarteter Fehler ist aufgetreten; der Vorgang wurde abgebrochen.";
}  // namespace

std::string TApplication::ExceptionMessage(const std::exception& E) {
  if (dynamic_cast<const Exception*>(&E) != nullptr) return E.what();
  // A string or container longer than the library allows is memory running
  // out as far as the user is concerned.
  if (dynamic_cast<const std::bad_alloc*>(&E) != nullptr ||
      dynamic_cast<const std::length_error*>(&E) != nullptr) {
    return EOutOfMemory().what();
  }
  // The library's text is added as the cause when it is words, not a bare
  // name such as "std::bad_cast".
  const std::string_view cause = E.what();
  if (cause.find(' ') == std::string_view::npos) return kUnexpectedError;
  return std::string(kUnexpectedError) + "\n\nUrsache: " + std::string(cause);
}

void TApplication::ShowException(const std::exception& E) {
  Platform().ShowError(Title, ExceptionMessage(E));
}

void TApplication::HandleException() {
  const std::exception_ptr current = std::current_exception();
  try {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      ShowException(e);
    } catch (...) {
      ShowException(Exception(kUnexpectedError));
    }
  } catch (...) {
    // Memory is short even for the box; the loop goes on without it.
  }
}

void TApplication::Dispatch(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    HandleException();
  }
}

void TApplication::Finalize() {
  DestroyComponents();
  main_form_ = nullptr;
  platform_.reset();
}

forms::backend::Platform& TApplication::Platform() {
  if (platform_ == nullptr) platform_ = forms::backend::CreatePlatform();
  return *platform_;
}

namespace {
TApplication application_instance;
}  // namespace

TApplication* const Application = &application_instance;
