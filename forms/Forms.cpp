#include "Forms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "Backend.h"
#include "FormReader.h"
#include "StdCtrls.h"

namespace {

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

const TPublished::FieldSetter* TPublished::FindField(const std::string& FieldName) const {
  auto it = fields_.find(FieldName);
  return it == fields_.end() ? nullptr : &it->second;
}

const std::optional<TNotifyEvent>* TPublished::FindMethod(const std::string& MethodName) const {
  auto it = methods_.find(MethodName);
  return it == methods_.end() ? nullptr : &it->second;
}

std::vector<std::string> TPublished::FieldNames() const {
  std::vector<std::string> names;
  names.reserve(fields_.size());
  for (const auto& [name, setter] : fields_) names.push_back(name);
  return names;
}

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {}

TForm::~TForm() {
  // The controls' native windows go before the form's own.
  DestroyComponents();
}

void TForm::DeclarePublished(TPublished& /*Published*/) {}

void TForm::ReadResource(std::string_view ResourceText) { forms::ReadForm(*this, ResourceText); }

void TForm::CreateHandle() {
  forms::backend::Platform& platform = Application->Platform();
  forms::backend::FormLayout layout;
  layout.Window = {Left, Top, Width, Height};
  layout.MinClientWidth = Width - forms::backend::kDesignedFrameWidth;
  layout.MinClientHeight = Height - forms::backend::kDesignedFrameHeight;
  layout.Font = Font;

  // Scaled: the font follows the screen's resolution, and when its "0" is
  // not as high as at design time, every control edge follows the font.
  int newTextHeight = TextHeight;
  if (Scaled) {
    layout.Font.Height = MulDiv(Font.Height, platform.ScreenPixelsPerInch(), PixelsPerInch);
    newTextHeight = platform.TextHeight(layout.Font);
  }
  const auto scale = [&](int edge) {
    return newTextHeight == TextHeight ? edge : MulDiv(edge, newTextHeight, TextHeight);
  };

  SetPeer(platform.CreateForm(*this, layout));
  auto* form_peer = FormPeer();
  std::vector<forms::backend::ControlPeer*> tab_chain;
  int scroll_width = 0;
  int scroll_height = 0;
  for (TWinControl* control : TabOrderList()) {
    const int left = scale(control->Left);
    const int top = scale(control->Top);
    const forms::backend::Bounds where{left, top, scale(control->Left + control->Width) - left,
                                       scale(control->Top + control->Height) - top};
    scroll_width = std::max(scroll_width, where.Left + where.Width);
    scroll_height = std::max(scroll_height, where.Top + where.Height);
    if (auto* memo = dynamic_cast<TMemo*>(control)) {
      control->SetPeer(form_peer->CreateMemo(*memo, where));
    } else if (auto* button = dynamic_cast<TButton*>(control)) {
      control->SetPeer(form_peer->CreateButton(*button, where));
    } else {
      throw std::logic_error("no native control for " + control->ClassName());
    }
    if (control->TabStop) tab_chain.push_back(control->Peer());
  }
  form_peer->SetScrollRange(scroll_width, scroll_height);
  form_peer->SetTabOrder(tab_chain);
}

// Show and Close change the native window. NOLINTNEXTLINE(readability-make-member-function-const)
void TForm::Show() {
  if (FormPeer() != nullptr) FormPeer()->Show(WindowState);
}

// NOLINTNEXTLINE(readability-make-member-function-const)
void TForm::Close() {
  if (FormPeer() != nullptr) FormPeer()->Close();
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
  auto first = std::find_if(order.begin(), order.end(), [](const TWinControl* control) {
    return control->TabStop && control->Visible;
  });
  if (first != order.end()) (*first)->SetFocus();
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
  Form.ReadResource(Platform().FormResource(UpperAscii(Form.ClassName())));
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

void TApplication::ShowException(const std::exception& E) { Platform().ShowError(Title, E.what()); }

void TApplication::Dispatch(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(std::runtime_error("Unbekannter Fehler"));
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
