#pragma once

// The base of the component layer: objects, components with an owner, the
// published fields and methods a root component shows the form reader, the
// value of a property as the reader hands it over, and the class registry.
// Toolkit-neutral; the native windows live behind the peers of
// forms/Backend.h.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // The class name as the form resource spells it, e.g. "TMemo".
  virtual std::string ClassName() const = 0;
};

class TComponent;

// An event handler that gets the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// An error whose message is written for the user, in German: the default
// handler shows it as it is. For errors of other kinds, the standard
// library's (whose texts are English, some no more than a type name), the
// handler says in German what happened.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Memory ran out, or a control refused a text for want of it.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
};

// Raised for a form resource that cannot be read; the message names the
// offending name and its line.
class EReadError : public Exception {
 public:
  EReadError(int Line, const std::string& What);
};

// What a root component shows the form reader: fields that receive the
// components of the same name, and methods that events bind to by name.
class TPublished {
 public:
  using FieldSetter = std::function<bool(TComponent*)>;  // false: wrong class

  template <class T>
  void Field(const std::string& FieldName, T*& FieldRef) {
    fields_[FieldName] = [&FieldRef](TComponent* C) {
      auto* typed = dynamic_cast<T*>(C);
      if (typed == nullptr) return false;
      FieldRef = typed;
      return true;
    };
  }
  template <class F>
  void Method(const std::string& MethodName, F* Form, void (F::*Handler)(TObject*)) {
    methods_[MethodName] = [Form, Handler](TObject* Sender) { (Form->*Handler)(Sender); };
  }
  // A published method that is no event handler: it exists, but no event
  // binds to it.
  void OtherMethod(const std::string& MethodName) { methods_[MethodName] = std::nullopt; }

  const FieldSetter* FindField(const std::string& FieldName) const;
  // nullptr: no such method; an empty optional: a method of another shape.
  const std::optional<TNotifyEvent>* FindMethod(const std::string& MethodName) const;
  std::vector<std::string> FieldNames() const;

 private:
  std::map<std::string, FieldSetter> fields_;
  std::map<std::string, std::optional<TNotifyEvent>> methods_;
};

// One property as the form resource gives it. The As... accessors raise
// EReadError naming the property and its line when the value is not of that
// kind.
struct TPropertyValue {
  enum class TKind : std::uint8_t { Integer, String, Identifier, Set };

  std::string Property;  // "Left", "Font.Height"
  int Line = 1;
  TKind Kind = TKind::Integer;
  std::string Text;                     // the digits, the decoded string or the identifier
  std::vector<std::string> Members;     // of a set
  const TPublished* Methods = nullptr;  // the root's, for events

  int AsInteger() const;
  // Zero or more.
  int AsCount() const;
  // More than zero.
  int AsPositive() const;
  const std::string& AsString() const;
  bool AsBoolean() const;
  template <class E>
  E AsEnum(std::initializer_list<std::pair<const char*, E>> Names) const {
    if (Kind == TKind::Identifier) {
      for (const auto& [name, value] : Names) {
        if (Text == name) return value;
      }
    }
    Invalid();
  }
  // The root's published TNotifyEvent handler of that name.
  TNotifyEvent AsEvent() const;
  [[noreturn]] void Invalid() const;
};

// A component belongs to its owner, which frees it. The owner keeps its
// components in the order they were inserted and frees them in reverse.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int Index) const;
  // The owned component of that name, or nullptr.
  TComponent* FindComponent(const std::string& AName) const;
  void DestroyComponents();

  // Sets a property that the form resource gives. Each class reads its own
  // and hands the others to its base; false: no such property.
  virtual bool ReadProperty(const TPropertyValue& Value);
  // The fields and methods that the form reader binds by name, when this
  // component is the root of a form resource.
  virtual void DeclarePublished(TPublished& Published);

  std::string Name;

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  TComponent* owner_;
  std::vector<TComponent*> components_;
};

namespace forms {

using ComponentFactory = std::function<TComponent*(TComponent* Owner)>;

// The classes the form reader can create, by name; the layer's own are
// registered as the program starts (forms/Forms.cpp).
void RegisterClass(const std::string& ClassName, ComponentFactory Factory);
// nullptr: no class of that name.
const ComponentFactory* FindClass(const std::string& ClassName);

template <class T>
bool RegisterClass(const std::string& ClassName) {
  RegisterClass(ClassName, [](TComponent* Owner) -> TComponent* { return new T(Owner); });
  return true;
}

}  // namespace forms
