#include "Unit1.h"

#include <optional>
#include <string>

#include "kelto_text.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

void TForm1::DeclarePublished(TPublished& Published) {
  Published.Field("Memo1", Memo1);
  Published.Field("Button1", Button1);
  Published.Field("Button2", Button2);
  Published.Field("XPManifest1", XPManifest1);
  Published.Method("Button1Click", this, &TForm1::Button1Click);
  Published.Method("Button2Click", this, &TForm1::Button2Click);
  Published.OtherMethod("splitscount");
}

// The handlers change the window's text; NOLINTNEXTLINE(readability-make-member-function-const)
void TForm1::Button1Click(TObject* /*Sender*/) {
  // Two passes over the text area, each a read and a write; the guard goes
  // with the first, which writes nothing for a refused text. A read's copy
  // of the text goes before its write, and a pass's result before the next
  // pass: on a long text these copies are most of the memory that a
  // command needs. The join, which only shrinks the text, works in the read
  // that it is handed, so the second pass holds one copy, not two.
  {
    const std::optional<std::string> escaped = kelto::EscapeMarkersUnlessRefused(Memo1->Text());
    if (!escaped) return;
    Memo1->SetText(*escaped);
  }
  const std::string joined = kelto::JoinLines(Memo1->Text());
  Memo1->SetText(joined);
}

// NOLINTNEXTLINE(readability-make-member-function-const)
void TForm1::Button2Click(TObject* /*Sender*/) {
  const std::string lines = kelto::KeltoTextToText(Memo1->Text());
  Memo1->SetText(lines);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): published method
std::int32_t TForm1::splitscount(std::string_view data, std::string_view separator) {
  return kelto::splitscount(data, separator);
}
