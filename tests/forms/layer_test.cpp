// The portable layer against a recording toolkit: scaling, tab order, the
// compare before a write, the passes of the commands and the default
// exception handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "FormReader.h"
#include "Unit1.h"
#include "failing_writes.h"
#include "fake_platform.h"

namespace {

// Opening at the end makes tellg() the file size, so one read fills the string with the bytes
// unchanged. If the file does not open, tellg() gives -1, and the string constructor throws
// std::length_error instead of the test going on with an empty resource.
std::string RealResource() {
  std::ifstream file(KELTO_FORM_RESOURCE_FOR_LAYER, std::ios::binary | std::ios::ate);
  std::string text(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// Each test starts from a new record that holds the real resource. Application lives on across the
// tests, so a form it owns has to be gone before the next one; the unique_ptr from MakeForm sees
// to that, and a form deleted this way leaves its owner.
class Layer : public testing::Test {
 protected:
  void SetUp() override {
    Fake() = FakeRecord{};
    Fake().resource = RealResource();
    Application->Title = "Kelto Textkonverter";
  }
  // The controls are recorded in CreateHandle, so Control() finds nothing until that has run, and
  // the record must be set up before the call.
  std::unique_ptr<TForm1> MakeForm() {
    auto form = std::make_unique<TForm1>(Application);
    forms::ReadForm(*form, Fake().resource);
    form->CreateHandle();
    return form;
  }

  // The reference points into the record's vector and is good only until a control is added or the
  // record is replaced.
  static const FakeControl& Control(const std::string& name) {
    const auto& controls = Fake().controls;
    auto it = std::find_if(controls.begin(), controls.end(),
                           [&name](const FakeControl& c) { return c.name == name; });
    // ASSERT macros need a void function, hence an exception, which fails the test.
    if (it == controls.end()) throw std::logic_error("no control " + name);
    return *it;
  }
};

// Keeps the commas of a braced list out of the EXPECT macros, which would split it into several
// arguments.
forms::backend::Bounds B(int left, int top, int width, int height) {
  return {left, top, width, height};
}

TEST_F(Layer, WindowAndControlsAsDesignedWhenTheFontMatches) {
  auto form = MakeForm();
  EXPECT_EQ(Fake().layout.Window, B(269, 196, 793, 593));
  EXPECT_EQ(Fake().layout.MinClientWidth, 785);
  EXPECT_EQ(Fake().layout.MinClientHeight, 566);
  EXPECT_EQ(Fake().layout.Font.Name, "MS Sans Serif");
  EXPECT_EQ(Fake().layout.Font.Height, -11);
  EXPECT_EQ(Control("Memo1").where, B(0, 0, 785, 441));
  EXPECT_EQ(Control("Button1").where, B(168, 496, 169, 25));
  EXPECT_EQ(Control("Button2").where, B(392, 496, 169, 25));
  // The scroll range reaches the farthest edges: 785 is the memo's right side, 521 the buttons'
  // bottom, 496 + 25.
  EXPECT_EQ(Fake().scroll_width, 785);
  EXPECT_EQ(Fake().scroll_height, 521);
  EXPECT_EQ(Fake().tab_order, (std::vector<std::string>{"Memo1", "Button1", "Button2"}));
}

TEST_F(Layer, ScalingFollowsResolutionAndTextHeight) {
  struct Case {
    int ppi, text_height, font_height;
    forms::backend::Bounds memo, button1, button2;
    int scroll_width, scroll_height;
  };
  // Positions follow the measured text height against the designed 13; the font height follows the
  // resolution. The last row shows them apart: at 144 dpi the font goes from -11 to -16.5, rounded
  // to -17, but with text height 13 the controls stay put. With 12 the buttons' bottom is 521 * 12
  // / 13 = 480.9, so 481, and their height 481 - 458 = 23.
  const std::vector<Case> cases = {
      // Edges scale, not sizes: 168 * 12 / 13 = 155.1 and 337 * 12 / 13 = 311.1.
      {96, 12, -11, B(0, 0, 725, 407), B(155, 458, 156, 23), B(362, 458, 156, 23), 725, 481},
      {96, 16, -11, B(0, 0, 966, 543), B(207, 610, 208, 31), B(482, 610, 208, 31), 966, 641},
      // 120 dpi: -11 * 120 / 96 = -13.75, rounded away from zero.
      {120, 16, -14, B(0, 0, 966, 543), B(207, 610, 208, 31), B(482, 610, 208, 31), 966, 641},
      {144, 13, -17, B(0, 0, 785, 441), B(168, 496, 169, 25), B(392, 496, 169, 25), 785, 521},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ppi) + " dpi, text height " + std::to_string(c.text_height));
    Fake() = FakeRecord{};
    Fake().resource = RealResource();
    Fake().pixels_per_inch = c.ppi;
    Fake().text_height = c.text_height;
    auto form = MakeForm();
    EXPECT_EQ(Fake().measured_font.Height, c.font_height);
    EXPECT_EQ(Fake().layout.Font.Height, c.font_height);
    EXPECT_EQ(Control("Memo1").where, c.memo);
    EXPECT_EQ(Control("Button1").where, c.button1);
    EXPECT_EQ(Control("Button2").where, c.button2);
    EXPECT_EQ(Fake().scroll_width, c.scroll_width);
    EXPECT_EQ(Fake().scroll_height, c.scroll_height);
    // The window keeps its designed size.
    EXPECT_EQ(Fake().layout.Window, B(269, 196, 793, 593));
  }
}

TEST_F(Layer, FirstActivationFocusesTheTextAreaOnce) {
  auto form = MakeForm();
  form->NativeActivated();
  EXPECT_TRUE(Fake().focused_memo);
  // Moving the focus by hand clears the flag, so a second activation that took it back would show.
  form->Button1->SetFocus();
  EXPECT_FALSE(Fake().focused_memo);
  form->NativeActivated();
  EXPECT_FALSE(Fake().focused_memo);
}

TEST_F(Layer, AWriteOfTheSameTextSendsNothing) {
  auto form = MakeForm();
  form->Memo1->SetText("abc");
  EXPECT_EQ(Control("Memo1").writes, 1);
  form->Memo1->SetText("abc");
  EXPECT_EQ(Control("Memo1").writes, 1);
  form->Memo1->SetText("abd");
  EXPECT_EQ(Control("Memo1").writes, 2);
  EXPECT_EQ(form->Memo1->Text(), "abd");
}

TEST_F(Layer, TextSetBeforeTheWindowExistsReachesTheControl) {
  // Spelled out without MakeForm, as the text has to be set between reading the form and creating
  // its controls.
  auto form = std::make_unique<TForm1>(Application);
  forms::ReadForm(*form, Fake().resource);
  form->Memo1->SetText("vorher");
  form->CreateHandle();
  EXPECT_EQ(Control("Memo1").text, "vorher");
  EXPECT_EQ(form->Memo1->Text(), "vorher");
}

TEST_F(Layer, EachCommandWritesOnlyWhatChanges) {
  struct Case {
    std::string before;
    int button, writes;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"", 1, 0, ""},
      {"", 2, 0, ""},
      {"abc", 1, 0, "abc"},
      {"a#b", 1, 1, "a\\#b"},          // only the first pass changes it
      {"a\r\nb", 1, 1, "a#b"},         // only the second
      {"a#b\r\nc", 1, 2, "a\\#b#c"},   // both
      {"x\\#\r\n", 1, 0, "x\\#\r\n"},  // refused
      {"x\\\r\ny", 1, 0, "x\\\r\ny"},  // refused: backslash before a line break
      {"a#b", 2, 1, "a\r\nb"},
      {"a\\b", 2, 0, "a\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("button " + std::to_string(c.button) + " on " + c.before);
    Fake() = FakeRecord{};
    Fake().resource = RealResource();
    auto form = MakeForm();
    form->Memo1->SetText(c.before);
    // SetText may itself have written once, or not at all for an empty text, so the command's
    // writes are counted from here. It ran outside a command, so writes_in_command needs no such
    // correction.
    const int writes_before = Control("Memo1").writes;
    (c.button == 1 ? form->Button1 : form->Button2)->Click();
    EXPECT_EQ(Control("Memo1").writes - writes_before, c.writes);
    EXPECT_EQ(form->Memo1->Text(), c.after);
    // Every write of the command within one command on the memo, which is
    // closed again.
    EXPECT_EQ(Control("Memo1").writes_in_command, c.writes);
    EXPECT_EQ(Control("Memo1").open_commands, 0);
  }
}

// The literal is split after \x9F because a hex escape takes in every hex digit that follows, and
// the e of "en" is one.
const std::string kOutOfMemory =
    "Nicht gen\xC3\xBCgend Arbeitsspeicher, um den Vorgang abzuschlie\xC3\x9F"
    "en.";
const std::string kUnexpected =
    "Ein unerwarteter Fehler ist aufgetreten; der Vorgang wurde abgebrochen.";

TEST_F(Layer, TheDefaultHandlerShowsTheErrorAndTheProgramGoesOn) {
  // Declared before the form, so that checked memos are registered when it is read, and the plain
  // class comes back only after the form is gone.
  FailingWrites writes;
  auto form = MakeForm();
  form->Memo1->SetText("a#b\r\nc");
  // Set after SetText, which would otherwise use up a count. Write 1 escapes the marker; write 2
  // would join the lines and throws, so the text stays at a\#b CR LF c.
  writes.Fail(2, std::make_exception_ptr(std::bad_alloc()));
  Application->Dispatch([&] { form->Button1->Click(); });
  ASSERT_EQ(Fake().errors.size(), 1U);
  EXPECT_EQ(Fake().errors[0].first, "Kelto Textkonverter");
  EXPECT_EQ(Fake().errors[0].second, kOutOfMemory);
  EXPECT_EQ(form->Memo1->Text(), "a\\#b\r\nc");
  EXPECT_EQ(Control("Memo1").open_commands, 0);  // closed though the handler threw

  writes.Stop();
  Application->Dispatch([&] { form->Button2->Click(); });
  EXPECT_EQ(form->Memo1->Text(), "a#b\r\nc");
  EXPECT_EQ(Fake().errors.size(), 1U);
}

// The box says in German what happened, never the library's English text or
// a type name.
TEST_F(Layer, TheErrorBoxSpeaksGerman) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string shown;
  };
  // The resize beyond max_size() throws std::length_error and is reported like a failed
  // allocation. The words of a runtime_error are added after Ursache, while bad_cast and the
  // thrown int get the general sentence alone.
  const std::vector<Case> cases = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, kOutOfMemory},
      {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, kOutOfMemory},
      {"string too long", [] { std::string().resize(std::string().max_size() + 1); }, kOutOfMemory},
      {"EOutOfMemory", [] { throw EOutOfMemory(); }, kOutOfMemory},
      {"own message", [] { throw Exception("Eigene Meldung"); }, "Eigene Meldung"},
      {"form resource", [] { throw EReadError(3, "Wert erwartet"); },
       "Formularressource, Zeile 3: Wert erwartet"},
      {"bare name", [] { throw std::bad_cast(); }, kUnexpected},
      {"library words", [] { throw std::runtime_error("the cause in words"); },
       kUnexpected + "\n\nUrsache: the cause in words"},
      {"not a std::exception", [] { throw 42; }, kUnexpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().errors.clear();
    Application->Dispatch(c.raise);
    ASSERT_EQ(Fake().errors.size(), 1U);
    EXPECT_EQ(Fake().errors[0].first, "Kelto Textkonverter");
    EXPECT_EQ(Fake().errors[0].second, c.shown);
  }
}

TEST_F(Layer, TheOwnerFreesWhatItOwns) {
  // A plain pointer, as the form belongs to Application; deleting it by hand must also take it off
  // the owner's list, which the count at the end checks.
  auto* form = new TForm1(Application);
  forms::ReadForm(*form, Fake().resource);
  const int owned = Application->ComponentCount();
  EXPECT_EQ(form->Owner(), Application);
  EXPECT_EQ(form->Button1->Owner(), form);
  delete form->Button2;  // a freed component leaves its owner
  EXPECT_EQ(form->ComponentCount(), 3);
  EXPECT_EQ(form->FindComponent("Button2"), nullptr);
  delete form;
  EXPECT_EQ(Application->ComponentCount(), owned - 1);
}

// Last, since it leaves the application terminated.
TEST_F(Layer, StartUpCreatesTheMainFormAndClosingItTerminates) {
  Application->CreateForm(Form1);
  ASSERT_NE(Form1, nullptr);
  EXPECT_EQ(Application->MainForm(), Form1);
  EXPECT_EQ(Form1->Owner(), Application);
  EXPECT_EQ(Control("Memo1").where, B(0, 0, 785, 441));
  EXPECT_FALSE(Application->Terminated());
  // Closing the main form ends the program; Finalize then leaves the application without
  // components, so Form1 must not be used after it.
  Form1->NativeClosed();
  EXPECT_TRUE(Application->Terminated());
  Application->Finalize();
  EXPECT_EQ(Application->ComponentCount(), 0);
}

}  // namespace
