// The form reader on the real form resource and on broken variants of it.

#include "FormReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Unit1.h"

namespace {

// Binary mode keeps the bytes as they are, apart from the line feeds that getline takes off. Index
// i holds line i + 1 of the resource, an offset to remember wherever a test replaces an entry. A
// file that does not open gives an empty vector.
std::vector<std::string> ResourceLines() {
  std::ifstream file(KELTO_FORM_RESOURCE, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Gives each entry a line feed, the last one too, so an entry emptied by a test still counts as a
// line, and an entry that holds line feeds pushes the lines after it down.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string RealResource() { return Join(ResourceLines()); }

// The form has no owner and is never given a window here: ReadForm alone must set the properties,
// fill the fields and connect the events.
TEST(FormReader, RealResourceCreatesAndBindsTheDesignedForm) {
  TForm1 form(nullptr);
  forms::ReadForm(form, RealResource());
  EXPECT_EQ(form.Name, "Form1");
  EXPECT_EQ(form.Left, 269);
  EXPECT_EQ(form.Top, 196);
  EXPECT_EQ(form.Width, 793);
  EXPECT_EQ(form.Height, 593);
  EXPECT_EQ(form.Caption, "Kelto Textkonverter");
  EXPECT_EQ(form.Color, TColor::clBtnFace);
  EXPECT_EQ(form.Font.Name, "MS Sans Serif");
  EXPECT_EQ(form.Font.Height, -11);
  EXPECT_EQ(form.Font.Color, TColor::clWindowText);
  EXPECT_EQ(form.PixelsPerInch, 96);
  EXPECT_EQ(form.TextHeight, 13);

  ASSERT_NE(form.Memo1, nullptr);
  ASSERT_NE(form.Button1, nullptr);
  ASSERT_NE(form.Button2, nullptr);
  ASSERT_NE(form.XPManifest1, nullptr);
  // The manifest is counted here but is absent from the tab order below, which lists windowed
  // controls.
  EXPECT_EQ(form.ComponentCount(), 4);
  EXPECT_EQ(form.FindComponent("Memo1"), form.Memo1);

  const TMemo& memo = *form.Memo1;
  EXPECT_EQ((std::vector<int>{memo.Left, memo.Top, memo.Width, memo.Height, memo.TabOrder}),
            (std::vector<int>{0, 0, 785, 441, 0}));
  EXPECT_EQ(memo.ScrollBars, TScrollStyle::ssVertical);
  EXPECT_EQ(memo.Text(), "");
  const TButton& b1 = *form.Button1;
  const TButton& b2 = *form.Button2;
  EXPECT_EQ((std::vector<int>{b1.Left, b1.Top, b1.Width, b1.Height, b1.TabOrder}),
            (std::vector<int>{168, 496, 169, 25, 1}));
  EXPECT_EQ((std::vector<int>{b2.Left, b2.Top, b2.Width, b2.Height, b2.TabOrder}),
            (std::vector<int>{392, 496, 169, 25, 2}));
  EXPECT_EQ(b1.Caption, "Text zu Kelto-Text konvertieren");
  EXPECT_EQ(b2.Caption, "Kelto-Text zu Text konvertieren");
  EXPECT_EQ(form.TabOrderList(),
            (std::vector<TWinControl*>{form.Memo1, form.Button1, form.Button2}));

  // The events reach the two handlers.
  form.Memo1->SetText("a#b\r\nc");
  // The first command escapes the marker and then joins the lines: a#b CR LF c becomes a\#b CR LF
  // c and then a\#b#c. The second turns the bare marker back into CR LF and drops the backslash,
  // which restores the text.
  form.Button1->Click();
  EXPECT_EQ(form.Memo1->Text(), "a\\#b#c");
  form.Button2->Click();
  EXPECT_EQ(form.Memo1->Text(), "a#b\r\nc");
}

TEST(FormReader, StringsJoinQuotesCodesAndPieces) {
  std::vector<std::string> lines = ResourceLines();
  lines[5] = "  Caption = 'It''s'#228' '+\n    'x'#$41";  // #$41 is not a decimal code
  TForm1 form(nullptr);
  EXPECT_THROW(forms::ReadForm(form, Join(lines)), EReadError);
  lines[5] = "  Caption = 'It''s'#228#8364' ' +\n    'x'";
  forms::ReadForm(form, Join(lines));
  EXPECT_EQ(form.Caption, "It's\xC3\xA4\xE2\x82\xAC x");
}

// One way to spoil the resource. The line says where the replacement goes, which need not be the
// line the error names: three lines put in at 31 place the unwanted object on 32, so the message
// must say Zeile 32.
struct Broken {
  const char* what;
  std::size_t line;                  // 1-based line of the resource to replace
  std::string replacement;           // may hold several lines
  std::vector<std::string> message;  // parts the error message must hold
};

TEST(FormReader, BrokenResourcesNameTheCulpritAndItsLine) {
  const std::vector<Broken> cases = {
      {"unknown class", 16, "  object Memo1: TMemox", {"Zeile 16", "\"TMemox\""}},
      {"not the form's class", 1, "object Form1: TForm2", {"Zeile 1", "\"TForm2\""}},
      {"unknown property", 22, "    MaxLenght = 5", {"Zeile 22", "\"MaxLenght\""}},
      {"property of another class", 22, "    Caption = 'x'", {"Zeile 22", "\"Caption\"", "TMemo"}},
      {"unknown font property", 12, "  Font.Size = 8", {"Zeile 12", "\"Font.Size\""}},
      {"unknown method", 31, "    OnClick = Button3Click", {"Zeile 31", "\"Button3Click\""}},
      {"method of another shape", 31, "    OnClick = splitscount", {"Zeile 31", "\"splitscount\""}},
      {"unknown field", 24, "  object Button3: TButton", {"Zeile 24", "\"Button3\""}},
      {"field of another class", 24, "  object Button1: TMemo", {"Zeile 24", "\"Button1\""}},
      {"two of one name", 33, "  object Button1: TButton", {"Zeile 33", "\"Button1\""}},
      {"string for a number", 2, "  Left = 'links'", {"Zeile 2", "\"Left\""}},
      {"number too large", 2, "  Left = 99999999999", {"Zeile 2", "\"Left\""}},
      {"unknown identifier", 7, "  Color = clPink", {"Zeile 7", "\"Color\""}},
      {"unknown style", 12, "  Font.Style = [fsWide]", {"Zeile 12", "\"Font.Style\""}},
      {"unknown scroll bars", 21, "    ScrollBars = ssDiagonal", {"Zeile 21", "\"ScrollBars\""}},
      {"no value", 3, "  Top =", {"Zeile 3", "\"Top\""}},
      {"no equals sign", 3, "  Top 196", {"Zeile 3", "\"=\""}},
      {"string not closed", 6, "  Caption = 'Kelto Textkonverter", {"Zeile 6", "Zeichenkette"}},
      {"stray character", 2, "  Left = 269;", {"Zeile 2", "\";\""}},
      {"object in a button",
       31,
       "    OnClick = Button1Click\n    object Memo2: TMemo\n    end",
       {"Zeile 32", "\"Button1\""}},
      {"no class name", 42, "  object XPManifest1: 5", {"Zeile 42", "Klassenname"}},
      {"object without field",
       42,
       "  object XPManifest2: TXPManifest",
       {"Zeile 42", "\"XPManifest2\""}},
      {"text after the end", 46, "end\nobject", {"Zeile 47", "Text nach"}},
      {"tab order of the form", 13, "  TabOrder = 0", {"Zeile 13", "\"TabOrder\"", "TForm1"}},
      {"a style", 12, "  Font.Style = [fsBold]", {"Zeile 12", "\"Font.Style\""}},
      {"another character set",
       8,
       "  Font.Charset = ANSI_CHARSET",
       {"Zeile 8", "\"Font.Charset\""}},
      {"negative length limit", 22, "    MaxLength = -1", {"Zeile 22", "\"MaxLength\""}},
      {"zero text height", 15, "  TextHeight = 0", {"Zeile 15", "\"TextHeight\""}},
      {"no final end", 46, "", {"Zeile 47", "\"end\""}},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = ResourceLines();
    // The table's line numbers belong to a resource of 46 lines; if its length changes, the test
    // stops here before a replacement hits the wrong line.
    ASSERT_EQ(lines.size(), 46U);
    lines[c.line - 1] = c.replacement;
    // A new form per row, since a failed read may already have created objects and bound fields.
    TForm1 form(nullptr);
    try {
      forms::ReadForm(form, Join(lines));
      ADD_FAILURE() << "read without error";
    } catch (const EReadError& e) {
      // Matching parts leaves the rest of the wording free. An exception of another type is not
      // caught here and fails the test.
      for (const std::string& part : c.message) EXPECT_THAT(e.what(), testing::HasSubstr(part));
    }
  }
}

// Each class reads its own properties, the ones the form resource leaves at
// their defaults too; those that change nothing here are accepted.
TEST(FormReader, EachClassReadsItsOwnProperties) {
  std::vector<std::string> lines = ResourceLines();
  lines[6] = "  Color = clWindow";
  lines[8] = "  Font.Color = clBtnFace";
  lines[12] = "  OldCreateOrder = True";
  lines[21] =
      "    TabOrder = 3\n    WordWrap = False\n    ReadOnly = True\n    WantTabs = True\n"
      "    MaxLength = 7\n    ScrollBars = ssBoth";
  TForm1 form(nullptr);
  forms::ReadForm(form, Join(lines));
  EXPECT_EQ(form.Color, TColor::clWindow);
  EXPECT_EQ(form.Font.Color, TColor::clBtnFace);
  const TMemo& memo = *form.Memo1;
  EXPECT_EQ(memo.TabOrder, 3);
  EXPECT_FALSE(memo.WordWrap);
  EXPECT_TRUE(memo.ReadOnly);
  EXPECT_TRUE(memo.WantTabs);
  EXPECT_EQ(memo.MaxLength, 7);
  EXPECT_EQ(memo.ScrollBars, TScrollStyle::ssBoth);
}

// Counts the objects created through it. The count is never reset, so the 2 expected below relies
// on no other test here registering the class.
struct TCountedButton : TButton {
  explicit TCountedButton(TComponent* Owner) : TButton(Owner) { ++created; }
  static inline int created = 0;
};

// The reader creates each object through the class registry.
TEST(FormReader, ARegisteredClassReplacesTheLayersOwn) {
  forms::RegisterClass<TCountedButton>("TButton");
  TForm1 form(nullptr);
  forms::ReadForm(form, RealResource());
  // The registry outlives the test, so the layer's own button has to be put back for the tests
  // that follow.
  forms::RegisterClass<TButton>("TButton");
  EXPECT_EQ(TCountedButton::created, 2);
  EXPECT_NE(dynamic_cast<TCountedButton*>(form.Button2), nullptr);
  EXPECT_EQ(form.Button2->Caption, "Kelto-Text zu Text konvertieren");
}

TEST(FormReader, AFieldWithoutItsObjectIsAnError) {
  std::vector<std::string> lines = ResourceLines();
  lines.erase(lines.begin() + 41, lines.begin() + 45);  // the XPManifest1 object
  TForm1 form(nullptr);
  try {
    forms::ReadForm(form, Join(lines));
    ADD_FAILURE() << "read without error";
  } catch (const EReadError& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("\"XPManifest1\""));
    EXPECT_THAT(e.what(), testing::HasSubstr("Zeile 42"));
  }
}

TEST(FormReader, AnEmptyResourceIsAnError) {
  TForm1 form(nullptr);
  EXPECT_THROW(forms::ReadForm(form, ""), EReadError);
}

}  // namespace
