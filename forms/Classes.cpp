/*
 * Keeps the ownership tree of components, the name tables through which a form resource reaches a
 * root's fields and methods, and the checked conversions from resource text to C++ values. A
 * component enters its owner's list in its constructor and leaves it in its destructor, so the
 * list holds only components not yet destroyed. The conversions share one way to fail, Invalid,
 * which reports the property and line stored in the value. Classes must be registered before a
 * form that names them is read.
 */
#include "Classes.h"

#include <algorithm>

EOutOfMemory::EOutOfMemory()
    : Exception(
          "Nicht gen\xC3\xBCgend Arbeitsspeicher, um den Vorgang abzuschlie\xC3\x9F"
          "en.") {}

EReadError::EReadError(int Line, const std::string& What)
    : Exception("Formularressource, Zeile " + std::to_string(Line) + ": " + What) {}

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

int TPropertyValue::AsInteger() const {
  // Nine digits always fit.
  const std::size_t digits = Text.size() - (Text.starts_with('-') ? 1 : 0);
  // The limit counts digits without the sign: "-999999999" passes, while "2147483647" with its ten
  // digits is refused although an int could hold it. This keeps std::stoi from throwing
  // std::out_of_range.
  if (Kind != TKind::Integer || digits > 9) Invalid();
  return std::stoi(Text);
}

int TPropertyValue::AsCount() const {
  const int value = AsInteger();
  if (value < 0) Invalid();
  return value;
}

int TPropertyValue::AsPositive() const {
  const int value = AsInteger();
  if (value <= 0) Invalid();
  return value;
}

const std::string& TPropertyValue::AsString() const {
  if (Kind != TKind::String) Invalid();
  return Text;
}

bool TPropertyValue::AsBoolean() const { return AsEnum<bool>({{"False", false}, {"True", true}}); }

TNotifyEvent TPropertyValue::AsEvent() const {
  if (Kind != TKind::Identifier) Invalid();
  // A null pointer means no table or no such name, an empty optional a method no event can bind
  // to. The handler is returned as a copy and so outlives the table, but it still points to the
  // form given to TPublished::Method.
  const std::optional<TNotifyEvent>* method =
      Methods == nullptr ? nullptr : Methods->FindMethod(Text);
  if (method == nullptr) throw EReadError(Line, "Methode \"" + Text + "\" nicht gefunden");
  if (!method->has_value()) {
    throw EReadError(Line, "Methode \"" + Text + "\" ist keine Ereignisbehandlung (TNotifyEvent)");
  }
  return **method;
}

void TPropertyValue::Invalid() const {
  throw EReadError(Line, "ung\xC3\xBCltiger Wert f\xC3\xBCr die Eigenschaft \"" + Property + "\"");
}

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_ != nullptr) owner_->InsertComponent(this);
}

// Children go first, while the list they remove themselves from still exists. The derived parts of
// this object are gone by then, so a child's destructor must not use them.
TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int Index) const {
  // A negative index turns into a huge unsigned one, so at() throws std::out_of_range for it too.
  return components_.at(static_cast<std::size_t>(Index));
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [&AName](const TComponent* c) { return c->Name == AName; });
  return it == components_.end() ? nullptr : *it;
}

void TComponent::DestroyComponents() {
  // Last inserted first; each one takes itself out of the list.
  while (!components_.empty()) delete components_.back();
}

bool TComponent::ReadProperty(const TPropertyValue& /*Value*/) { return false; }

void TComponent::DeclarePublished(TPublished& /*Published*/) {}

void TComponent::InsertComponent(TComponent* AComponent) { components_.push_back(AComponent); }

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(components_.begin(), components_.end(), AComponent);
  if (it != components_.end()) components_.erase(it);
}

namespace forms {
namespace {

std::map<std::string, ComponentFactory>& Registry() {
  // Built on first use, so static initializers in other source files can register classes in
  // whatever order they run.
  static std::map<std::string, ComponentFactory> registry;
  return registry;
}

}  // namespace

void RegisterClass(const std::string& ClassName, ComponentFactory Factory) {
  Registry()[ClassName] = std::move(Factory);
}

const ComponentFactory* FindClass(const std::string& ClassName) {
  auto it = Registry().find(ClassName);
  return it == Registry().end() ? nullptr : &it->second;
}

}  // namespace forms
