#pragma once

// The base classes of the component layer: objects, components with an
// owner, and the event type of the two buttons. Toolkit-neutral; the native
// windows live behind the peers of forms/Backend.h.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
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

// An event handler that gets the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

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

  std::string Name;

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  TComponent* owner_;
  std::vector<TComponent*> components_;
};

// Raised by the form reader for a resource it cannot read; the message names
// the offending name and its line.
class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
