#pragma once

// The component that brings the visual-styles manifest. It has no state and
// does nothing at run time; the manifest itself is an executable resource.

#include "Classes.h"

class TXPManifest : public TComponent {
 public:
  explicit TXPManifest(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TXPManifest"; }
  bool ReadProperty(const TPropertyValue& Value) override;
};
