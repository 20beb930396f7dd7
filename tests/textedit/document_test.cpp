// The document's edits and their undo steps, the maximum length, the line
// breaks of copy and paste, and the caret's steps by characters and words,
// without a toolkit.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "Commands.h"
#include "Document.h"
#include "fakes.h"

namespace {

using textedit::ChangeCause;
using textedit::Document;
using textedit::EditKind;
using textedit::Selection;
using textedit::testing::AsciiRules;
using textedit::testing::RecordingWatcher;

struct Editor {
  explicit Editor(const std::u16string& text) {
    std::u16string storage = text;
    const auto size = static_cast<std::ptrdiff_t>(storage.size());
    document.SetText(std::move(storage), size);
  }
  // Types Text at the caret, one key per character.
  void Type(std::u16string_view text) {
    for (const char16_t c : text) document.Insert(std::u16string_view(&c, 1), EditKind::Typing);
  }
  void Backspace() { document.RemoveTo(document.PreviousCharacter(document.Caret())); }
  void Delete() { document.RemoveTo(document.NextCharacter(document.Caret())); }
  void Caret(std::ptrdiff_t pos) { document.Select(pos, pos); }
  // What each undo leaves, until nothing is left to undo.
  std::vector<std::u16string> Undone() {
    std::vector<std::u16string> texts;
    while (document.CanUndo()) {
      document.Undo();
      texts.emplace_back(document.Text());
    }
    return texts;
  }

  AsciiRules rules;
  RecordingWatcher watcher;
  Document document{rules, watcher};
};

// Which edits are undone together.
TEST(Document, EditsMergeIntoUndoStepsByTheirKind) {
  struct Case {
    const char* name;
    std::u16string text;
    std::function<void(Editor&)> edits;
    std::vector<std::u16string> undone;  // after each undo, the write's own step last
  };
  const std::vector<Case> cases = {
      {"typing within a word is one step", u"", [](Editor& e) { e.Type(u"wort"); }, {u"", u""}},
      {"a new word begins a new step",
       u"",
       [](Editor& e) { e.Type(u"ein wort"); },
       {u"ein ", u"", u""}},
      {"spaces join the word before", u"", [](Editor& e) { e.Type(u"ab  "); }, {u"", u""}},
      {"typing elsewhere begins a new step",
       u"xy",
       [](Editor& e) {
         e.Caret(2);
         e.Type(u"ab");
         e.Caret(0);
         e.Type(u"cd");
       },
       {u"xyab", u"xy", u""}},
      {"deleting on is one step, backwards and forwards",
       u"abcdef",
       [](Editor& e) {
         e.Caret(4);
         e.Backspace();
         e.Backspace();
         e.Delete();
       },
       {u"abcdef", u""}},
      {"typing after deleting is a step of its own",
       u"abc",
       [](Editor& e) {
         e.Caret(3);
         e.Backspace();
         e.Type(u"x");
       },
       {u"ab", u"abc", u""}},
      {"typing over a selection is a step of its own",
       u"abc",
       [](Editor& e) {
         e.document.Select(0, 3);
         e.Type(u"xy");
       },
       {u"x", u"abc", u""}},
      {"a composition's commit joins the selection it took",
       u"abc",
       [](Editor& e) {
         e.document.Select(1, 2);
         e.document.Edit(1, 1, {}, EditKind::Composing);
         e.document.Commit(0, 0, u"\u6F22");
       },
       {u"abc", u""}},
      {"an edit that changes nothing adds no step",
       u"abc",
       [](Editor& e) {
         e.document.Edit(1, 0, {}, EditKind::Other);
         e.document.ReplaceRange(2, 0, {});
         e.document.DeleteSelection();
       },
       {u""}},
      {"a command's writes are one step",
       u"a",
       [](Editor& e) {
         e.document.BeginCommand();
         e.document.SetText(std::u16string(u"b"), 1);
         e.document.SetText(std::u16string(u"cc"), 2);
         e.document.EndCommand();
         e.document.BeginCommand();
         e.document.SetText(std::u16string(u"d"), 1);
         e.document.EndCommand();
         e.document.SetText(std::u16string(u"e"), 1);
       },
       {u"d", u"cc", u"a", u""}},
      {"typing after a command's write is a step of its own",
       u"a",
       [](Editor& e) {
         e.document.BeginCommand();
         e.document.SetText(std::u16string(u"b"), 1);
         e.Caret(1);
         e.Type(u"x");
         e.document.SetText(std::u16string(u"c"), 1);
         e.document.EndCommand();
       },
       {u"bx", u"b", u"a", u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e(c.text);
    c.edits(e);
    EXPECT_EQ(e.Undone(), c.undone);
    // Redo brings every step back.
    for (std::size_t i = 0; i < c.undone.size(); ++i) e.document.Redo();
    EXPECT_FALSE(e.document.CanRedo());
  }
}

// A command's later writes go into the text's own storage when it has the
// room (nothing keeps the text they replace), else into a block of their
// own; the command stays one undo step.
TEST(Document, ACommandsLaterWritesTakeTheTextsOwnStorage) {
  Editor e(u"a\r\nb#c");
  const auto write = [&e](const std::u16string& text) {
    const auto breaks = std::count_if(text.begin(), text.end(), [](char16_t c) {
      return c == u'\r' || c == u'\n' || c == u'\u2028' || c == u'\u2029';
    });
    e.document.WriteText({static_cast<std::ptrdiff_t>(text.size()), [breaks] { return breaks; },
                          [&text](std::u16string& out) { out.append(text); }});
  };
  e.document.BeginCommand();
  write(u"a\r\nb\\#c");
  const char16_t* const block = e.document.Text().data();
  write(u"a#b\\#c\nneu");
  EXPECT_EQ(e.document.Text(), u"a#b\\#c\nneu");
  EXPECT_EQ(e.document.Text().data(), block) << "the command's first text is kept by nothing";
  EXPECT_EQ(e.document.Buffer().ParagraphCount(), 2);
  EXPECT_EQ(e.document.Buffer().ParagraphStart(1), 7);
  const std::u16string large(100000, u'x');
  write(large);
  e.document.EndCommand();
  EXPECT_EQ(e.document.Text(), large);
  EXPECT_EQ(e.watcher.changed.back().Cause, ChangeCause::Written);
  e.document.Undo();
  EXPECT_EQ(e.document.Text(), u"a\r\nb#c") << "one step for the command";
  e.document.Redo();
  EXPECT_EQ(e.document.Text(), large);
  // Outside a command a write keeps the text before it, for undo.
  write(u"danach");
  EXPECT_EQ(e.Undone(), (std::vector<std::u16string>{large, u"a\r\nb#c", u""}));
}

TEST(Document, UndoAndRedoRestoreTheSelectionOfEachSide) {
  Editor e(u"eins zwei");
  e.document.Select(5, 9);
  e.Type(u"x");
  EXPECT_EQ(e.document.Text(), u"eins x");
  EXPECT_EQ(e.document.Selected(), (Selection{6, 6}));
  e.document.Undo();
  EXPECT_EQ(e.document.Text(), u"eins zwei");
  EXPECT_EQ(e.document.Selected(), (Selection{5, 9}));
  e.document.Redo();
  EXPECT_EQ(e.document.Selected(), (Selection{6, 6}));
  // The watcher hears of each change before and after.
  ASSERT_EQ(e.watcher.changed.size(), 4U);  // the write, the edit, the undo, the redo
  EXPECT_EQ(e.watcher.changing,
            (std::vector<ChangeCause>{ChangeCause::Written, ChangeCause::Edited,
                                      ChangeCause::Undone, ChangeCause::Redone}));
  const textedit::Change& edit = e.watcher.changed[1];
  EXPECT_EQ(edit.Pos, 5);
  EXPECT_EQ(edit.OldLength, 4);
  EXPECT_EQ(edit.NewLength, 1);
}

TEST(Document, ReadOnlyRefusesTheUsersEditsNotTheProgramsWrites) {
  Editor e(u"abc");
  e.document.SetReadOnly(true);
  e.Caret(3);
  e.Type(u"x");
  e.Backspace();
  e.document.InsertFromClipboard(u"y");
  e.document.ReplaceRange(0, 1, u"z");
  e.document.Undo();
  EXPECT_EQ(e.document.Text(), u"abc");
  e.document.SetText(std::u16string(u"neu"), 3);
  EXPECT_EQ(e.document.Text(), u"neu");
}

// Typing and pasting leave at most the maximum length; the program's
// writes are not limited.
TEST(Document, EditsFitTheMaximumLength) {
  struct Case {
    const char* name;
    std::u16string text;
    std::ptrdiff_t anchor, caret;
    std::function<void(Document&)> edit;
    std::u16string after;
  };
  const auto paste = [](const std::u16string& text) {
    return [text](Document& d) { d.InsertFromClipboard(text); };
  };
  const std::vector<Case> cases = {
      {"a key that fits", u"abcd", 4, 4, [](Document& d) { d.Insert(u"x", EditKind::Typing); },
       u"abcdx"},
      {"a key that does not fit is refused", u"abcde", 5, 5,
       [](Document& d) { d.Insert(u"x", EditKind::Typing); }, u"abcde"},
      {"a key in place of the selection", u"abcde", 1, 2,
       [](Document& d) { d.Insert(u"x", EditKind::Typing); }, u"axcde"},
      {"Enter needs room for both units", u"abcd", 4, 4,
       [](Document& d) { d.Insert(u"\r\n", EditKind::Other); }, u"abcd"},
      {"a paste is cut to fit", u"ab", 2, 2, paste(u"xyzw"), u"abxyz"},
      {"never half a surrogate pair", u"abc", 3, 3, paste(u"x\U0001F600"), u"abcx"},
      {"never half a CR LF", u"abc", 3, 3, paste(u"x\ny"), u"abcx"},
      {"a write is not limited", u"", 0, 0,
       [](Document& d) { d.SetText(std::u16string(u"1234567"), 7); }, u"1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e(c.text);
    e.document.SetMaxLength(5);
    e.document.Select(c.anchor, c.caret);
    c.edit(e.document);
    EXPECT_EQ(e.document.Text(), c.after);
  }
}

TEST(Clipboard, LineBreaksOfCopyAndPaste) {
  struct Case {
    std::u16string held;    // in the text
    std::u16string copied;  // what a copy hands over
    std::u16string pasted;  // what a paste of Copied inserts
  };
  const std::vector<Case> cases = {
      {u"", u"", u""},
      {u"a\r\nb", u"a\nb", u"a\r\nb"},
      {u"a\rb", u"a\rb", u"a\rb"},
      {u"a\nb", u"a\nb", u"a\r\nb"},
      {u"\r\n\r\n", u"\n\n", u"\r\n\r\n"},
      {u"\r\r\n", u"\r\n", u"\r\n"},
      {u"a\r", u"a\r", u"a\r"},
      {u"\u2028\u2029", u"\u2028\u2029", u"\u2028\u2029"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textedit::ForClipboard(c.held), c.copied);
    EXPECT_EQ(textedit::FromClipboard(c.copied), c.pasted);
    // Split in two anywhere (the two sides of the buffer's gap): the same.
    for (std::size_t cut = 0; cut <= c.held.size(); ++cut) {
      EXPECT_EQ(textedit::ForClipboard(std::u16string_view(c.held).substr(0, cut),
                                       std::u16string_view(c.held).substr(cut)),
                c.copied);
    }
  }
  // Long texts, runs of every length between the breaks, against a model
  // that looks at one unit at a time.
  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    std::u16string held;
    const auto length = std::uniform_int_distribution<std::size_t>(0, 300)(random);
    for (std::size_t i = 0; i < length; ++i) {
      const int pick = std::uniform_int_distribution<int>(0, 19)(random);
      held += pick == 0 ? u'\r' : pick == 1 ? u'\n' : static_cast<char16_t>(u'a' + pick);
    }
    std::u16string model;
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (held[i] != u'\r' || i + 1 == held.size() || held[i + 1] != u'\n') model += held[i];
    }
    const auto cut = std::uniform_int_distribution<std::size_t>(0, held.size())(random);
    ASSERT_EQ(textedit::ForClipboard(std::u16string_view(held).substr(0, cut),
                                     std::u16string_view(held).substr(cut)),
              model);
  }
  // Through the document: a copy of the selection across the gap.
  Editor e(u"eins\r\nzwei\r\ndrei");
  e.Caret(6);
  e.Type(u"x");  // the gap now lies behind the x
  e.document.Select(2, 14);
  const textedit::TextBuffer::Pieces pieces = e.document.Buffer().Span(2, 12);
  EXPECT_FALSE(pieces.Second.empty());
  EXPECT_EQ(textedit::ForClipboard(pieces.First, pieces.Second), u"ns\nxzwei\nd");
}

// A copy written in parts on several threads: exactly what one pass writes,
// wherever the parts and the gap fall (at a CR LF, between the halves of a
// surrogate pair, beside a lone one), and nothing beyond its end.
TEST(Clipboard, ACopyInPartsIsTheSameAsInOne) {
  const auto model = [](std::u16string_view held) {
    std::u16string copied;
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (held[i] != u'\r' || i + 1 == held.size() || held[i + 1] != u'\n') copied += held[i];
    }
    return copied;
  };
  const auto check = [&model](std::u16string_view held, std::size_t cut, std::size_t part_units) {
    const std::u16string copied = model(held);
    std::u16string out(held.size() + 1, u'~');
    char16_t* const end =
        textedit::WriteForClipboard(held.substr(0, cut), held.substr(cut), out.data(), part_units);
    EXPECT_EQ(std::u16string_view(out.data(), static_cast<std::size_t>(end - out.data())), copied)
        << "size " << held.size() << ", cut " << cut << ", parts of " << part_units;
    EXPECT_EQ(out.substr(copied.size()), std::u16string(out.size() - copied.size(), u'~'));
  };
  // Texts whose parts of Part_units begin on a CR LF, a CR, an LF, a pair's
  // second half; each with every cut.
  const std::vector<std::u16string> texts = {
      u"ab\r\ncd\r\nef\r\ngh",         u"a\r\n\r\n\r\n\r\n\r\n\r\n\r\n",
      u"\r\r\r\r\n\n\n\n\r\n\r",       u"x\xD83D\xDE00y\xD83D\xDE00z\xD83D",
      u"\xDE00\r\n\xD800\r\n\xDC00\r", u"0123456789abcdef0123456789abcdef\r\n",
  };
  for (const std::u16string& held : texts) {
    for (std::size_t part_units = 1; part_units <= held.size() / 2; ++part_units) {
      for (std::size_t cut = 0; cut <= held.size(); ++cut) check(held, cut, part_units);
    }
  }
  // Long texts of CRs, LFs, lone surrogates and runs of every length, in
  // parts of every size up to one part.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::u16string held;
    const auto length = std::uniform_int_distribution<std::size_t>(2, 400)(random);
    for (std::size_t i = 0; i < length; ++i) {
      const int pick = std::uniform_int_distribution<int>(0, 15)(random);
      held += pick < 3    ? u'\r'
              : pick < 6  ? u'\n'
              : pick == 6 ? u'\xD83D'
              : pick == 7 ? u'\xDE00'
                          : static_cast<char16_t>(u'a' + pick);
    }
    const auto cut = std::uniform_int_distribution<std::size_t>(0, held.size())(random);
    const auto part_units = std::uniform_int_distribution<std::size_t>(1, held.size() / 2)(random);
    check(held, cut, part_units);
  }
}

// The copy's blocks of eight units, and its count of the pairs in a part,
// around their edges: each kind of break, and units that resemble a CR or an
// LF in one byte, at every place of texts up to five blocks long, with every
// cut; in one piece and in two parts.
TEST(Clipboard, EveryBreakAtEveryPlaceOfTheBlocks) {
  const std::vector<std::u16string> breaks = {u"\r",     u"\n",     u"\r\n",   u"\n\r",  u"\r\r",
                                              u"\r\r\n", u"\u0D0A", u"\u0A0D", u"\u010D"};
  const auto model = [](std::u16string_view held) {
    std::u16string copied;
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (held[i] != u'\r' || i + 1 == held.size() || held[i + 1] != u'\n') copied += held[i];
    }
    return copied;
  };
  for (const std::u16string& each : breaks) {
    for (std::size_t size = 0; size <= 40; ++size) {
      for (std::size_t at = 0; at <= size; ++at) {
        std::u16string held(size, u'a');
        held.insert(at, each);
        if (size >= 2) held.insert(size - at / 2, each);  // a second one behind or before it
        const std::u16string copied = model(held);
        SCOPED_TRACE(testing::Message() << "size " << size << ", at " << at);
        for (std::size_t cut = 0; cut <= held.size(); ++cut) {
          ASSERT_EQ(textedit::ForClipboard(std::u16string_view(held).substr(0, cut),
                                           std::u16string_view(held).substr(cut)),
                    copied)
              << "cut " << cut;
        }
        // In two parts, on two threads, which are slow to start under Wine:
        // at a quarter of the places.
        if ((size + at) % 4 != 0) continue;
        std::u16string out(held.size(), u'~');
        char16_t* const end = textedit::WriteForClipboard(held, {}, out.data(), held.size() / 2);
        ASSERT_EQ(std::u16string_view(out.data(), static_cast<std::size_t>(end - out.data())),
                  copied);
      }
    }
  }
}

// Steps of the caret: whole characters (a surrogate pair, a letter with its
// combining mark) and words (a run of one class and the spaces behind it).
TEST(Document, CaretStepsByCharactersAndWords) {
  struct Case {
    std::u16string text;
    std::ptrdiff_t from;
    std::ptrdiff_t next_character, previous_character, next_word, previous_word;
  };
  const std::vector<Case> cases = {
      {u"ab cd", 0, 1, 0, 3, 0},        {u"ab cd", 1, 2, 0, 3, 0},
      {u"ab cd", 3, 4, 2, 5, 0},        {u"ab cd", 5, 5, 4, 5, 3},
      {u"ab, cd", 0, 1, 0, 2, 0},  // the comma is a word of its own
      {u"ab, cd", 2, 3, 1, 4, 0},       {u"ab, cd", 4, 5, 3, 6, 2},
      {u"a\U0001F600b", 1, 3, 0, 4, 0},  // a pair counts as a letter
      {u"a\U0001F600b", 3, 4, 1, 4, 0}, {u"e\u0301 x", 0, 2, 0, 3, 0},
      {u"e\u0301 x", 2, 3, 0, 3, 0},    {u"ab\r\ncd", 2, 3, 1, 4, 0},  // a line break is a space
      {u"a_b c", 0, 1, 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases.data()));
    Editor e(c.text);
    EXPECT_EQ(e.document.NextCharacter(c.from), c.next_character);
    EXPECT_EQ(e.document.PreviousCharacter(c.from), c.previous_character);
    EXPECT_EQ(e.document.NextWord(c.from), c.next_word);
    EXPECT_EQ(e.document.PreviousWord(c.from), c.previous_word);
  }
  Editor e(u"eins, zwei  drei");
  EXPECT_EQ(e.document.WordAt(1), (Selection{0, 4}));
  EXPECT_EQ(e.document.WordAt(4), (Selection{4, 5}));
  EXPECT_EQ(e.document.WordAt(10), (Selection{10, 12}));
  EXPECT_EQ(e.document.WordAt(16), (Selection{12, 16}));
  // Inside a pair the caret goes to its start.
  Editor pair(u"a\U0001F600");
  EXPECT_EQ(pair.document.ClampCaret(2), 1);
  EXPECT_EQ(pair.document.ClampCaret(9), 3);
}

TEST(Commands, KeysAndTheContextMenu) {
  using textedit::Command;
  using textedit::CommandFor;
  using textedit::Key;
  struct Case {
    Key key;
    textedit::Modifiers held;
    Command what;
    bool select;
  };
  const std::vector<Case> cases = {
      {Key::Z, textedit::kControl, Command::Undo, false},
      {Key::Z, textedit::kControl | textedit::kShift, Command::Redo, false},
      {Key::Delete, textedit::kShift, Command::Cut, false},
      {Key::Insert, textedit::kShift, Command::Paste, false},
      {Key::Z, textedit::kControl | textedit::kAlt, Command::None, false},
      {Key::Left, textedit::kNoModifier, Command::CharacterLeft, false},
      {Key::Left, textedit::kShift, Command::CharacterLeft, true},
      {Key::Left, textedit::kControl | textedit::kShift, Command::WordLeft, true},
      {Key::Home, textedit::kControl, Command::DocumentStart, false},
      {Key::End, textedit::kShift, Command::LineEnd, true},
      {Key::Backspace, textedit::kShift, Command::DeleteCharacterBack, false},
      {Key::Delete, textedit::kControl, Command::DeleteWordForward, false},
      {Key::A, textedit::kNoModifier, Command::None, false},
      {Key::F10, textedit::kShift, Command::ContextMenu, false},
      {Key::F10, textedit::kNoModifier, Command::None, false},
  };
  for (const Case& c : cases) {
    const textedit::Bound bound = CommandFor(c.key, c.held);
    EXPECT_EQ(bound.What, c.what);
    EXPECT_EQ(bound.Select, c.select);
  }
  Editor e(u"abc");
  e.document.Select(0, 1);
  std::vector<Command> enabled;
  for (const textedit::MenuEntry& entry : textedit::ContextMenu(e.document, false)) {
    if (entry.Enabled) enabled.push_back(entry.What);
  }
  EXPECT_EQ(enabled, (std::vector<Command>{Command::Undo, Command::Cut, Command::Copy,
                                           Command::DeleteSelection, Command::SelectAll}));
}

}  // namespace
