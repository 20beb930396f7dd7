#pragma once

// The main window: a text area above the two conversion buttons.

#include <cstdint>
#include <string>
#include <string_view>

#include "Forms.h"
#include "StdCtrls.h"
#include "XPMan.h"

class TForm1 : public TForm {
 public:
  // Published: the form reader binds these by name.
  TMemo* Memo1 = nullptr;              // the text area, the only place the text lives
  TButton* Button1 = nullptr;          // "Text zu Kelto-Text konvertieren"
  TButton* Button2 = nullptr;          // "Kelto-Text zu Text konvertieren"
  TXPManifest* XPManifest1 = nullptr;  // brings the visual-styles manifest
  // Button1's OnClick: the whole text to Kelto-Text, or nothing if it holds a refused pair.
  void Button1Click(TObject* Sender);
  // Button2's OnClick: the whole text from Kelto-Text back to lines.
  void Button2Click(TObject* Sender);
  std::int32_t splitscount(std::string_view data, std::string_view separator);

  explicit TForm1(TComponent* Owner);
  std::string ClassName() const override { return "TForm1"; }
  void DeclarePublished(TPublished& Published) override;
};

extern TForm1* Form1;
