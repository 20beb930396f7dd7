#include "Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_ != nullptr) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int Index) const {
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

void TComponent::InsertComponent(TComponent* AComponent) { components_.push_back(AComponent); }

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(components_.begin(), components_.end(), AComponent);
  if (it != components_.end()) components_.erase(it);
}
