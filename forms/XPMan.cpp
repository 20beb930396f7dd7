#include "XPMan.h"

bool TXPManifest::ReadProperty(const TPropertyValue& Value) {
  // Where the form designer shows it; checked, and nothing else.
  if (Value.Property != "Left" && Value.Property != "Top") return TComponent::ReadProperty(Value);
  Value.AsInteger();
  return true;
}
