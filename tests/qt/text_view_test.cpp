// The text view of the Qt back end, offscreen in the real toolkit: exact
// text, line breaks and wrap points, keyboard, mouse, clipboard, undo, the
// German context menu, input methods and the accessibility interface.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TextView.h"
#include "code_units.h"

namespace {

using TextSelection = textedit::Selection;
using textedit::qt::TextView;

class View {
 public:
  explicit View(QSize size = {400, 200}) {
    view.resize(size);
    view.show();
    view.activateWindow();
    view.setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
  }
  TextView view;
};

TEST(TextView, EveryCodeUnitComesBackAsWritten) {
  const std::vector<std::u16string_view> texts = {
      u"",
      u"a\rb\nc\r\nd\n\re",         // every kind of line break, and LF CR as two
      u"\u2028\u2029\r\r\n\n",      // line and paragraph separators
      u"\uFDD0\uFDD1\uFFFE\uFFFF",  // noncharacters
      u"\u00A0no-break\u202Fspaces\u2007",
      u"lone \xD800 lead \xDC00 trail \xDBFF",
      u"\U0001F600\U0001F469\u200D\U0001F467 e\u0301\u0302",
      u"\t\x01\x1F\x7F",
      u"\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645",
  };
  View v;
  for (const std::u16string_view text : texts) {
    const QString q = U16(text);
    SCOPED_TRACE(Units(q));
    v.view.SetText(q);
    EXPECT_EQ(v.view.Text(), q);
  }
}

// A copy hands over CR LF as LF and everything else as it is; a paste turns
// LF and CR LF into CR LF and keeps a lone CR.
TEST(TextView, CopyAndPasteAreExact) {
  struct Case {
    std::u16string_view held, copied;
  };
  const std::vector<Case> cases = {
      {u"a\r\nb", u"a\nb"},
      {u"a\rb\nc", u"a\rb\nc"},
      {u"\r\n\r\n", u"\n\n"},
      {u"\r\r\n\n", u"\r\n\n"},
      {u"\u00A0\u2028\u2029\uFDD0", u"\u00A0\u2028\u2029\uFDD0"},
      {u"x\xD800y", u"x\xD800y"},
      {u"\nab\r", u"\nab\r"},
      {u"ab\r\n", u"ab\n"},
  };
  View v;
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(Units(U16(c.held)));
    v.view.SetText(U16(c.held));
    QTest::keyClick(&v.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&v.view, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* mime = clipboard->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->formats(), (QStringList{"text/plain", "text/plain;charset=utf-8"}));
    EXPECT_EQ(Units(mime->text()), Units(U16(c.copied)));
  }
  struct Paste {
    std::u16string_view clipboard, inserted;
  };
  const std::vector<Paste> pastes = {
      {u"a\nb", u"a\r\nb"},     {u"a\r\nb", u"a\r\nb"},
      {u"a\rb", u"a\rb"},       {u"\n\n\r", u"\r\n\r\n\r"},
      {u"\n\r", u"\r\n\r"},     {u"\u2029\uFDD0\u00A0", u"\u2029\uFDD0\u00A0"},
      {u"x\xDC00", u"x\xDC00"}, {u"ab\r", u"ab\r"},
      {u"\r\n", u"\r\n"},
  };
  for (const Paste& p : pastes) {
    SCOPED_TRACE(Units(U16(p.clipboard)));
    v.view.SetText("[]");
    v.view.SetSelection(1, 1);
    clipboard->setText(U16(p.clipboard));
    QTest::keyClick(&v.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Units(v.view.Text()), Units("[" + U16(p.inserted) + "]"));
    // The other paste key does the same.
    v.view.SetSelection(1, 1 + static_cast<qsizetype>(p.inserted.size()));
    QTest::keyClick(&v.view, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Units(v.view.Text()), Units("[" + U16(p.inserted) + "]"));
  }
}

// A copy of many MiB (written in parts on several threads) is exactly the
// selection too, and the text that a reader took from the clipboard stays
// whole when the next copy takes the clipboard's place (the copy that goes
// gives its pages back only when nobody else holds it).
TEST(TextView, ALargeCopyIsExactAndStaysWithItsReader) {
  const std::u16string_view pattern = u"abc\r\ndef\rgh\n\xD800ij\r\n\r\nk";
  QString held;
  while (held.size() < (qsizetype{17} << 20)) held += U16(pattern);
  held += u'\r';
  QString copied;
  for (qsizetype i = 0; i < held.size(); ++i) {
    if (held[i] != u'\r' || i + 1 == held.size() || held[i + 1] != u'\n') copied += held[i];
  }
  View v;
  QClipboard* clipboard = QGuiApplication::clipboard();
  v.view.SetText(held);
  QTest::keyClick(&v.view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&v.view, Qt::Key_C, Qt::ControlModifier);
  ASSERT_NE(clipboard->mimeData(), nullptr);
  const QString taken = clipboard->mimeData()->text();
  EXPECT_TRUE(taken == copied);
  v.view.SetSelection(0, 3);
  QTest::keyClick(&v.view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->mimeData()->text(), "abc");
  EXPECT_TRUE(taken == copied);
}

// The scroll bar's range is estimated from the text's length; a text that
// fits needs none, even when its characters are narrower than the average.
TEST(TextView, ATextThatFitsDoesNotScroll) {
  View v;
  const QFontMetrics metrics(v.view.font());
  const int lines = v.view.viewport()->height() / metrics.lineSpacing();
  // Narrow letters filling three quarters of the view's lines.
  QString text;
  while (metrics.horizontalAdvance(text) < v.view.viewport()->width() * (lines * 3 / 4)) {
    text += "iiii ";
  }
  v.view.SetText(text);
  // The estimate alone would give more lines than there is room for.
  ASSERT_GT(text.size() * metrics.averageCharWidth() / v.view.viewport()->width(), lines);
  EXPECT_EQ(v.view.verticalScrollBar()->maximum(), 0);
  // Twice as much no longer fits.
  v.view.SetText(text + text + text);
  EXPECT_GT(v.view.verticalScrollBar()->maximum(), 0);
}

// Ctrl+A selects everything and leaves the view where it is.
TEST(TextView, SelectAllKeepsTheViewInPlace) {
  View v;
  QString lines;
  for (int i = 0; i < 500; ++i) lines += QString::number(i) + "\r\n";
  v.view.SetText(lines);
  QTest::keyClick(&v.view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(v.view.Selection().Anchor, 0);
  EXPECT_EQ(v.view.Selection().Caret, lines.size());
  EXPECT_EQ(v.view.verticalScrollBar()->value(), 0);
  // The caret is still at the end: the next move shows it, on the last line but one.
  QTest::keyClick(&v.view, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_GE(v.view.verticalScrollBar()->value(), v.view.verticalScrollBar()->maximum() - 1);
}

TEST(TextView, LinesBreakAtTheFiveLineBreaksOnly) {
  struct Case {
    std::u16string_view text;
    std::vector<qsizetype> starts;
  };
  const std::vector<Case> cases = {
      {u"ab", {0}},
      {u"a\r\nb", {0, 3}},
      {u"a\rb", {0, 2}},
      {u"a\nb", {0, 2}},
      {u"a\u2028b", {0, 2}},
      {u"a\u2029b", {0, 2}},
      {u"a\n\rb", {0, 2, 3}},
      {u"a\r\r\nb", {0, 2, 4}},
      {u"a\r\n", {0, 3}},
      {u"a\u000Bb\u000Cc\u0085d\uFDD0e", {0}},  // VT, FF, NEL and U+FDD0 do not break
  };
  View v;
  for (const Case& c : cases) {
    SCOPED_TRACE(Units(U16(c.text)));
    v.view.SetText(U16(c.text));
    EXPECT_EQ(v.view.VisibleLineStarts(), c.starts);
  }
}

// The line starts of Qt's layout of the whole paragraph at the view's width.
std::set<qsizetype> QtLineStarts(const TextView& view, const QString& paragraph) {
  QTextLayout layout(paragraph, view.font(), view.viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  layout.setTextOption(option);
  layout.beginLayout();
  std::set<qsizetype> starts;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(view.viewport()->width() - 8);
    starts.insert(line.textStart());
  }
  layout.endLayout();
  return starts;
}

// Every line start the view draws while it is paged from top to bottom.
std::set<qsizetype> DrawnLineStarts(TextView& view) {
  std::set<qsizetype> starts;
  for (int page = 0; page < 10000; ++page) {
    const std::vector<qsizetype> shown = view.VisibleLineStarts();
    const std::size_t before = starts.size();
    starts.insert(shown.begin(), shown.end());
    if (starts.size() == before && page > 0) break;
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  }
  return starts;
}

// Each code unit on its own.
QStringList EachOf(std::u16string_view letters) {
  QStringList out;
  for (const char16_t c : letters) out.append(QString(QChar(c)));
  return out;
}

// A script of the tests: its clusters (a letter with its marks, a syllable,
// an emoji sequence) and whether its words are separated by spaces.
struct Script {
  const char* name;
  QStringList clusters;
  bool spaces = true;
};

const std::vector<Script>& Scripts() {
  static const std::vector<Script> scripts = {
      {"Latin", EachOf(u"abcdefghijklmnopqrstuvwxyz\u00E4\u00F6\u00FC\u00DF.,;-#\\")},
      {"CJK",
       EachOf(u"\u6F22\u5B57\u4E2D\u6587\u65E5\u672C\u3072\u3089\u304C\u306A\u30AB\u30BF"
              u"\u3001\u3002\u300C\u300D\uD55C\uAD6D\uC5B4"),
       false},
      {"Hebrew", EachOf(u"\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05E9\u05DC\u05DD.,")},
      {"Arabic", EachOf(u"\u0633\u0644\u0627\u0645\u0639\u0631\u0628\u064A\u0646\u0647\u060C")},
      {"Devanagari",
       {U16(u"\u0915"), U16(u"\u0915\u093F"), U16(u"\u0915\u094D\u0937"), U16(u"\u0928\u092E"),
        U16(u"\u0938\u094D\u0924\u0947"), U16(u"\u0939\u093F"), U16(u"\u0928\u094D\u0926\u0940"),
        U16(u"\u092D\u093E"), U16(u"\u0937\u093E"), U16(u"\u0964")}},
      {"Thai",
       {U16(u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"), U16(u"\u0E20\u0E32\u0E29\u0E32"),
        U16(u"\u0E44\u0E17\u0E22"), U16(u"\u0E04\u0E23\u0E31\u0E1A"),
        U16(u"\u0E1B\u0E23\u0E30\u0E40\u0E17\u0E28"), U16(u"\u0E19\u0E49\u0E33")},
       false},
      {"combining marks",
       {U16(u"e\u0301"), U16(u"a\u0308\u0301"), U16(u"Z\u0351\u0352"), U16(u"o\u0302\u0303"),
        U16(u"\u1EBF"), U16(u"n"), U16(u"g"), U16(u"V"), U16(u"i\u0323\u0302"), U16(u"t")}},
      {"emoji",
       {U16(u"\U0001F44D\U0001F3FD"), U16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"),
        U16(u"\U0001F1E9\U0001F1EA"), U16(u"1\uFE0F\u20E3"), U16(u"\u2764\uFE0F"),
        U16(u"\U0001F600"), U16(u"x")}},
  };
  return scripts;
}

// Words of the script's clusters: mostly short, now and then one longer than
// a line; Mixed: each word of a random script, as in a text that quotes.
QString ScriptParagraph(QRandomGenerator& random, const Script* script, qsizetype length) {
  const std::vector<Script>& all = Scripts();
  QString text;
  while (text.size() < length) {
    const Script& s =
        script != nullptr ? *script : all[random.bounded(static_cast<quint32>(all.size()))];
    const int word = random.bounded(10) == 0 ? random.bounded(50, 400) : random.bounded(1, 12);
    for (int i = 0; i < word; ++i) {
      text += s.clusters[random.bounded(static_cast<int>(s.clusters.size()))];
    }
    if (s.spaces || random.bounded(6) == 0) {
      text += random.bounded(8) == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
    }
  }
  // Never half a surrogate pair at the end.
  if (text.size() > length && text.at(length - 1).isHighSurrogate()) ++length;
  return text.left(length);
}

// Laid out from the paragraph's start piece by piece as the view pages down,
// the lines are Qt's lines of the whole paragraph, in every script and with
// every fallback font, at any width.
TEST(TextView, DrawnLinesStartWhereQtLaysOutTheWholeParagraph) {
  QRandomGenerator random(20261218);
  View v;
  std::vector<const Script*> scripts = {nullptr};
  std::transform(Scripts().begin(), Scripts().end(), std::back_inserter(scripts),
                 [](const Script& s) { return &s; });
  for (const Script* script : scripts) {
    for (const int width : {120, 333, 785}) {
      for (const qsizetype length : {qsizetype{50}, qsizetype{3000}, qsizetype{40000}}) {
        SCOPED_TRACE(std::string(script != nullptr ? script->name : "mixed") + ", width " +
                     std::to_string(width) + ", length " + std::to_string(length));
        v.view.resize(width, 300);
        const QString text = ScriptParagraph(random, script, length);
        v.view.SetText(text);
        EXPECT_EQ(DrawnLineStarts(v.view), QtLineStarts(v.view, text));
      }
    }
  }
}

// One key press (Key with Modifiers), or typed Text.
struct Step {
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  QString text;
};
Step Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return {key, modifiers, {}};
}
Step Type(const QString& text) { return {Qt::Key_unknown, Qt::NoModifier, text}; }

void RunSteps(TextView& view, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.text.isEmpty()) {
      QTest::sendKeyEvent(QTest::Click, &view, step.key, QString(), step.modifiers);
    } else {
      for (const QChar c : step.text) {
        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
  }
}

constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

TEST(TextView, KeysLeaveTextCaretAndSelection) {
  struct Case {
    std::u16string_view text;
    qsizetype anchor, caret;
    std::vector<Step> steps;
    std::u16string_view after;
    qsizetype after_anchor, after_caret;
  };
  const std::u16string_view family = u"\U0001F469\u200D\U0001F467";  // one emoji of five units
  const std::vector<Case> cases = {
      {u"abc", 3, 3, {Press(Qt::Key_Left)}, u"abc", 2, 2},
      {u"a\U0001F600b", 1, 1, {Press(Qt::Key_Right)}, u"a\U0001F600b", 3, 3},
      {u"e\u0301\u0302x", 0, 0, {Press(Qt::Key_Right)}, u"e\u0301\u0302x", 3, 3},
      {family, 0, 0, {Press(Qt::Key_Right)}, family, 5, 5},
      {family, 5, 5, {Press(Qt::Key_Left)}, family, 0, 0},
      {u"a\r\nb", 1, 1, {Press(Qt::Key_Right)}, u"a\r\nb", 3, 3},
      {u"a\r\nb", 3, 3, {Press(Qt::Key_Left)}, u"a\r\nb", 1, 1},
      {u"abc", 0, 0, {Press(Qt::Key_Right, kShift), Press(Qt::Key_Right, kShift)}, u"abc", 0, 2},
      {u"abc", 0, 2, {Press(Qt::Key_Left)}, u"abc", 0, 0},
      {u"abc", 0, 2, {Press(Qt::Key_Right)}, u"abc", 2, 2},
      {u"eins zwei  drei", 0, 0, {Press(Qt::Key_Right, kCtrl)}, u"eins zwei  drei", 5, 5},
      {u"eins zwei  drei", 5, 5, {Press(Qt::Key_Right, kCtrl)}, u"eins zwei  drei", 11, 11},
      {u"eins zwei  drei", 15, 15, {Press(Qt::Key_Left, kCtrl)}, u"eins zwei  drei", 11, 11},
      {u"eins zwei", 9, 9, {Press(Qt::Key_Left, kCtrlShift)}, u"eins zwei", 9, 5},
      {u"abc\r\ndef", 6, 6, {Press(Qt::Key_End)}, u"abc\r\ndef", 8, 8},
      {u"abc\r\ndef", 7, 7, {Press(Qt::Key_Home)}, u"abc\r\ndef", 5, 5},
      {u"abc\r\ndef", 7, 7, {Press(Qt::Key_Home, kShift)}, u"abc\r\ndef", 7, 5},
      {u"abc\r\ndef", 7, 7, {Press(Qt::Key_Home, kCtrl)}, u"abc\r\ndef", 0, 0},
      {u"abc\r\ndef", 1, 1, {Press(Qt::Key_End, kCtrlShift)}, u"abc\r\ndef", 1, 8},
      {u"abc\r\ndef", 6, 6, {Press(Qt::Key_Up)}, u"abc\r\ndef", 1, 1},
      {u"abc\r\ndef", 1, 1, {Press(Qt::Key_Down)}, u"abc\r\ndef", 6, 6},
      {u"abc\r\ndef", 1, 1, {Press(Qt::Key_Down, kShift)}, u"abc\r\ndef", 1, 6},
      {u"abc", 3, 3, {Press(Qt::Key_Backspace)}, u"ab", 2, 2},
      {u"a\U0001F600", 3, 3, {Press(Qt::Key_Backspace)}, u"a", 1, 1},
      {u"xe\u0301", 3, 3, {Press(Qt::Key_Backspace)}, u"x", 1, 1},
      {u"a\r\nb", 1, 1, {Press(Qt::Key_Delete)}, u"ab", 1, 1},
      {u"a\r\nb", 3, 3, {Press(Qt::Key_Backspace)}, u"ab", 1, 1},
      {u"eins zwei", 9, 9, {Press(Qt::Key_Backspace, kCtrl)}, u"eins ", 5, 5},
      {u"eins zwei", 0, 0, {Press(Qt::Key_Delete, kCtrl)}, u"zwei", 0, 0},
      {u"abc", 0, 2, {Press(Qt::Key_Backspace)}, u"c", 0, 0},
      {u"abc", 2, 0, {Press(Qt::Key_Delete)}, u"c", 0, 0},
      {u"abc", 0, 2, {Type("x")}, u"xc", 1, 1},
      {u"ab", 1, 1, {Press(Qt::Key_Return)}, u"a\r\nb", 3, 3},
      {u"ab", 1, 1, {Press(Qt::Key_Enter, Qt::KeypadModifier)}, u"a\r\nb", 3, 3},
      {u"ab", 1, 1, {Type(QString::fromUtf8("\xC3\xA4#\\"))}, u"a\u00E4#\\b", 4, 4},
      {u"abc", 1, 1, {Press(Qt::Key_A, kCtrl)}, u"abc", 0, 3},
      {u"abc",
       0,
       1,
       {Press(Qt::Key_X, kCtrl), Press(Qt::Key_End), Press(Qt::Key_V, kCtrl)},
       u"bca",
       3,
       3},
      {u"abc",
       0,
       1,
       {Press(Qt::Key_Delete, kShift), Press(Qt::Key_End), Press(Qt::Key_Insert, kShift)},
       u"bca",
       3,
       3},
      {u"abc",
       0,
       1,
       {Press(Qt::Key_Insert, kCtrl), Press(Qt::Key_End), Press(Qt::Key_V, kCtrl)},
       u"abca",
       4,
       4},
      {u"abc",
       0,
       1,
       {Press(Qt::Key_C, kCtrl), Press(Qt::Key_End), Press(Qt::Key_V, kCtrl)},
       u"abca",
       4,
       4},
      {u"abc", 1, 1, {Press(Qt::Key_Tab)}, u"abc", 1, 1},  // the focus moves on
  };
  for (const Case& c : cases) {
    View v;
    SCOPED_TRACE(Units(U16(c.text)) + " " + std::to_string(c.anchor) + ".." +
                 std::to_string(c.caret));
    v.view.SetText(U16(c.text));
    v.view.SetSelection(c.anchor, c.caret);
    RunSteps(v.view, c.steps);
    EXPECT_EQ(Units(v.view.Text()), Units(U16(c.after)));
    EXPECT_EQ(v.view.Selection(), (TextSelection{c.after_anchor, c.after_caret}));
  }
}

TEST(TextView, UndoAndRedo) {
  struct Case {
    std::u16string_view text;
    qsizetype caret;
    std::vector<Step> steps;
    std::u16string_view after;
  };
  const Step undo = Press(Qt::Key_Z, kCtrl);
  const std::vector<Case> cases = {
      // Typing is undone a word at a time.
      {u"", 0, {Type("eins zwei"), undo}, u"eins "},
      {u"", 0, {Type("eins zwei"), undo, undo}, u""},
      {u"", 0, {Type("eins zwei"), undo, undo, Press(Qt::Key_Y, kCtrl)}, u"eins "},
      {u"",
       0,
       {Type("eins zwei"), undo, undo, Press(Qt::Key_Y, kCtrl), Press(Qt::Key_Z, kCtrlShift)},
       u"eins zwei"},
      // A caret move ends the step.
      {u"", 0, {Type("ab"), Press(Qt::Key_Left), Type("c"), undo}, u"ab"},
      // Deleting on is one step, backward or forward.
      {u"abcdef",
       6,
       {Press(Qt::Key_Backspace), Press(Qt::Key_Backspace), Press(Qt::Key_Backspace), undo},
       u"abcdef"},
      {u"abcdef", 0, {Press(Qt::Key_Delete), Press(Qt::Key_Delete), undo}, u"abcdef"},
      {u"ab", 1, {Press(Qt::Key_Return), undo}, u"ab"},
      {u"ab", 1, {Press(Qt::Key_Return), undo, Press(Qt::Key_Y, kCtrl)}, u"a\r\nb"},
      // A new edit after undo drops what could be redone.
      {u"", 0, {Type("ab"), undo, Type("c"), Press(Qt::Key_Y, kCtrl)}, u"c"},
      {u"abc", 3, {undo}, u""},  // the write itself is a step
  };
  for (const Case& c : cases) {
    View v;
    SCOPED_TRACE(Units(U16(c.text)) + " " + std::to_string(&c - cases.data()));
    v.view.SetText(U16(c.text));
    v.view.SetSelection(c.caret, c.caret);
    RunSteps(v.view, c.steps);
    EXPECT_EQ(Units(v.view.Text()), Units(U16(c.after)));
  }
}

TEST(TextView, UndoBringsBackTheSelection) {
  View v;
  v.view.SetText("eins zwei");
  v.view.SetSelection(5, 9);
  QTest::keyClick(&v.view, Qt::Key_Delete);
  EXPECT_EQ(v.view.Text(), "eins ");
  QTest::keyClick(&v.view, Qt::Key_Z, kCtrl);
  EXPECT_EQ(v.view.Text(), "eins zwei");
  EXPECT_EQ(v.view.Selection(), (TextSelection{5, 9}));
}

// All writes of one window command are one step; without a command each
// write is one.
TEST(TextView, OneUndoStepPerCommand) {
  View v;
  v.view.SetText("a#b\r\nc");
  QTest::keyClicks(&v.view, "x");
  {
    const TextView::Command command(v.view);
    v.view.SetText("xa\\#b\r\nc");
    v.view.SetText("xa\\#b#c");
  }
  {
    const TextView::Command command(v.view);
    v.view.SetText("1");
  }
  v.view.SetText("2");
  const std::vector<QString> undone = {"1", "xa\\#b#c", "xa#b\r\nc", "a#b\r\nc", ""};
  for (const QString& expected : undone) {
    v.view.Undo();
    EXPECT_EQ(v.view.Text(), expected);
  }
  EXPECT_FALSE(v.view.CanUndo());
  const std::vector<QString> redone = {"a#b\r\nc", "xa#b\r\nc", "xa\\#b#c", "1", "2"};
  for (const QString& expected : redone) {
    v.view.Redo();
    EXPECT_EQ(v.view.Text(), expected);
  }
  EXPECT_FALSE(v.view.CanRedo());
}

// A write puts the caret at the start and scrolls to the top.
TEST(TextView, AWriteGoesToTheStart) {
  View v;
  QString lines;
  for (int i = 0; i < 200; ++i) lines += QStringLiteral("Zeile %1\r\n").arg(i);
  v.view.SetText(lines);
  v.view.SetSelection(lines.size(), lines.size());
  ASSERT_GT(v.view.verticalScrollBar()->value(), 0);
  v.view.SetText(lines + "x");
  EXPECT_EQ(v.view.Selection(), (TextSelection{0, 0}));
  EXPECT_EQ(v.view.verticalScrollBar()->value(), 0);
  EXPECT_EQ(v.view.VisibleLineStarts().front(), 0);
}

TEST(TextView, PagesAndTheTextsEnd) {
  View v;
  QString lines;
  for (int i = 0; i < 200; ++i) lines += QStringLiteral("Zeile %1\r\n").arg(i, 3, 10, QChar(u'0'));
  lines += "Ende";
  v.view.SetText(lines);
  const auto shown = v.view.VisibleLineStarts();
  const auto page = static_cast<qsizetype>(shown.size());
  ASSERT_GT(page, 3);
  QTest::sendKeyEvent(QTest::Click, &v.view, Qt::Key_PageDown, QString(), Qt::NoModifier);
  const auto after = v.view.VisibleLineStarts();
  EXPECT_GT(after.front(), 0);
  // The caret stays on the screen, a page further down.
  const qsizetype caret = v.view.Selection().Caret;
  EXPECT_GE(caret, after.front());
  EXPECT_LE(caret, after.back() + 11);
  EXPECT_EQ(caret % 11, 0);
  EXPECT_GE(caret / 11, page - 2);
  QTest::sendKeyEvent(QTest::Click, &v.view, Qt::Key_PageUp, QString(), Qt::NoModifier);
  EXPECT_EQ(v.view.Selection().Caret, 0);
  EXPECT_EQ(v.view.VisibleLineStarts().front(), 0);
  QTest::keyClick(&v.view, Qt::Key_End, kCtrl);
  EXPECT_EQ(v.view.Selection().Caret, lines.size());
  EXPECT_EQ(v.view.VisibleLineStarts().back(), lines.size() - 4);
  EXPECT_EQ(v.view.verticalScrollBar()->value(), v.view.verticalScrollBar()->maximum());
  EXPECT_FALSE(v.view.CaretRect().isEmpty());
}

// The lines shown after each of Count presses of Key (the first: before).
std::vector<std::vector<qsizetype>> Places(TextView& view, Qt::Key key, int count,
                                           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  std::vector<std::vector<qsizetype>> places = {view.VisibleLineStarts()};
  for (int i = 0; i < count; ++i) {
    QTest::sendKeyEvent(QTest::Click, &view, key, QString(), modifiers);
    places.push_back(view.VisibleLineStarts());
  }
  return places;
}

std::set<qsizetype> AllOf(const std::vector<std::vector<qsizetype>>& places) {
  std::set<qsizetype> all;
  for (const std::vector<qsizetype>& shown : places) all.insert(shown.begin(), shown.end());
  return all;
}

// The lines of a long paragraph are the same however they are reached: by
// paging down, by paging back up, again after a jump to the end and back,
// and at a width again after another one.
TEST(TextView, LinesStayAsTheyWereWhenReachedAgain) {
  QRandomGenerator random(293780);
  QString greetings;
  for (int i = 0; i < 8000; ++i)
    greetings += QStringLiteral("[%1] Gruesse aus Zuerich Nr. %1: ").arg(i);
  ASSERT_EQ(greetings.size(), 293780);
  struct Case {
    const char* name;
    QString text;
  };
  std::vector<Case> cases = {{"ASCII", greetings},
                             {"mixed", ScriptParagraph(random, nullptr, 40000)}};
  std::transform(Scripts().begin(), Scripts().end(), std::back_inserter(cases),
                 [&random](const Script& script) {
                   return Case{script.name, ScriptParagraph(random, &script, 40000)};
                 });
  View v({800, 600});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.view.resize(800, 600);
    v.view.SetText(c.text);
    const auto down = Places(v.view, Qt::Key_PageDown, 8);
    ASSERT_GT(down.back().front(), 16 * 1024);  // beyond where a layout from the start is certain
    auto up = Places(v.view, Qt::Key_PageUp, 8);
    // Taller lines (of fallback fonts) make pages up shorter: as many as it takes.
    while (up.back().front() > 0 && up.size() < 40) {
      QTest::sendKeyEvent(QTest::Click, &v.view, Qt::Key_PageUp, QString(), Qt::NoModifier);
      up.push_back(v.view.VisibleLineStarts());
    }
    EXPECT_EQ(AllOf(up), AllOf(down));
    EXPECT_EQ(up.back(), down.front());
    if (std::string(c.name) == "ASCII") {
      // Lines of one height: the same places on the way up as on the way down.
      EXPECT_EQ(std::vector(up.rbegin(), up.rend()), down);
      EXPECT_EQ(v.view.Selection().Caret, 0);
    }
    // To the end and back, and down again.
    QTest::keyClick(&v.view, Qt::Key_End, kCtrl);
    QTest::keyClick(&v.view, Qt::Key_Home, kCtrl);
    EXPECT_EQ(Places(v.view, Qt::Key_PageDown, 8), down);
    // At another width and back: lines of the paragraph as before.
    v.view.resize(500, 600);
    v.view.resize(800, 600);
    std::set<qsizetype> shown = AllOf(Places(v.view, Qt::Key_PageUp, 2));
    const std::set<qsizetype> before = AllOf(down);
    EXPECT_TRUE(std::includes(before.begin(), before.end(), shown.begin(), shown.end()));
    // From the end up and down again: after that jump the lines are its own,
    // but the same on the way back.
    QTest::keyClick(&v.view, Qt::Key_End, kCtrl);
    const auto from_end = Places(v.view, Qt::Key_PageUp, 8);
    const auto back = Places(v.view, Qt::Key_PageDown, 8);
    EXPECT_EQ(AllOf(back), AllOf(from_end));
  }
}

// Lines with characters of a taller fallback font are taller than the
// font's own: the caret's line is still shown whole.
TEST(TextView, TheCaretsLineIsShownWhole) {
  View v;
  QString lines;
  for (int i = 0; i < 100; ++i)
    lines += QStringLiteral(u"Zeile %1 \U0001F600 \u05E9\u05DC\u05D5\u05DD\r\n").arg(i);
  v.view.SetText(lines);
  for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_End}) {
    QTest::sendKeyEvent(QTest::Click, &v.view, key, QString(),
                        key == Qt::Key_End ? kCtrl : Qt::NoModifier);
    const QRect caret = v.view.CaretRect();
    ASSERT_FALSE(caret.isEmpty());
    EXPECT_GE(caret.top(), 0);
    EXPECT_LE(caret.bottom(), v.view.viewport()->height());
  }
}

QPoint At(TextView& view, qsizetype pos) {
  const QRect r = view.CharacterRect(pos);
  return {r.left() + 1, r.center().y()};
}

TEST(TextView, MouseSelects) {
  View v;
  v.view.SetText("eins zwei drei\r\nvier");
  QWidget* port = v.view.viewport();
  QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, At(v.view, 6));
  EXPECT_EQ(v.view.Selection(), (TextSelection{6, 6}));
  QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, At(v.view, 12));
  EXPECT_EQ(v.view.Selection(), (TextSelection{6, 12}));
  // Dragging.
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, At(v.view, 1));
  QTest::mouseMove(port, At(v.view, 17));
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, At(v.view, 17));
  EXPECT_EQ(v.view.Selection(), (TextSelection{1, 17}));
  // A double click selects a word, a third click the line.
  QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, At(v.view, 11));
  QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, At(v.view, 11));
  EXPECT_EQ(v.view.Selection(), (TextSelection{10, 14}));
  QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, At(v.view, 11));
  EXPECT_EQ(v.view.Selection(), (TextSelection{0, 14}));
  EXPECT_EQ(port->cursor().shape(), Qt::IBeamCursor);
}

// A click puts the caret at the caret position nearest to it, as the caret
// is drawn: at a quarter of a cluster in front of it, at three quarters
// behind it (for a right-to-left one the other way round), for clusters of
// one and of many characters, in a line of each and in one of all.
// (Between two runs of different direction, Qt draws the caret at one edge
// of each run for the same position; the nearest one is taken there too.)
TEST(TextView, AClickPutsTheCaretAtTheNearestPlace) {
  const std::vector<std::u16string_view> clusters = {
      u"x",
      u"Z\u0351\u0352",                               // a letter with two marks
      u"a\u0308\u0301",                               // decomposed, as from macOS
      u"e\u0301",                                     //
      u"\u1EBF",                                      // the same precomposed
      u"\U0001F44D\U0001F3FD",                        // thumb with a skin tone
      u"\U0001F468\u200D\U0001F469\u200D\U0001F467",  // a family, joined
      u"\U0001F1E9\U0001F1EA",                        // a flag
      u"1\uFE0F\u20E3",                               // a keycap
      u"\u2764\uFE0F",                                // an emoji presentation
      u"\uD55C",                                      // Hangul, precomposed
      u"\u1112\u1161\u11AB",                          // Hangul, in jamo
      u"\u0915\u094D\u0937\u093F",                    // Devanagari, a conjunct and a sign
      u"\u0E17\u0E35\u0E48",                          // Thai with marks
      u"\u6F22",                                      // Han
      u"\u05E9\u05B8\u05C1",                          // Hebrew with points
      u"\u0644\u0627",                                // Arabic lam alef, one glyph
  };
  View v({600, 200});
  const auto check = [&v](const QString& text) {
    v.view.SetText(text);
    // Where the caret is drawn at each position, in Qt's layout of the line.
    QTextLayout layout(text, v.view.font(), v.view.viewport());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(v.view.viewport()->width() - 8);
    layout.endLayout();
    ASSERT_EQ(line.textLength(), text.size());
    const int y = v.view.CharacterRect(0).center().y();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0; start < text.size();) {
      graphemes.setPosition(start);
      const qsizetype end = graphemes.toNextBoundary();
      const qreal a = line.cursorToX(static_cast<int>(start));
      const qreal b = line.cursorToX(static_cast<int>(end));
      // The second letter of a ligature (lam alef) has no width of its own.
      for (const double part : {0.25, 0.75}) {
        if (std::abs(b - a) < 2) break;
        // The click's pixel, and where that lies in the line.
        const auto at = static_cast<int>(std::lround(4 + std::min(a, b) + part * std::abs(b - a)));
        const qreal x = at - 4;
        SCOPED_TRACE(Units(text.mid(start, end - start)) + " at " + std::to_string(part));
        QTest::mouseClick(v.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(at, y));
        const qsizetype nearest = std::abs(x - a) <= std::abs(x - b) ? start : end;
        EXPECT_EQ(v.view.Selection().Caret, nearest);
      }
      start = end;
    }
  };
  // Each between Latin words, and those of left-to-right scripts in one line.
  QString all;
  for (const std::u16string_view cluster : clusters) {
    const QString text = U16(cluster);
    check("aa " + text + " bb cc dd");
    if (!text.isRightToLeft()) all += text + " ";
  }
  check(all);
}

TEST(TextView, DraggingBelowTheEdgeScrolls) {
  View v;
  QString lines;
  for (int i = 0; i < 100; ++i) lines += QStringLiteral("Zeile %1\r\n").arg(i);
  v.view.SetText(lines);
  QWidget* port = v.view.viewport();
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, At(v.view, 0));
  QTest::mouseMove(port, QPoint(10, port->height() + 20));
  QTest::qWait(400);
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(10, port->height() + 20));
  EXPECT_GT(v.view.VisibleLineStarts().front(), 0);
  EXPECT_EQ(v.view.Selection().Anchor, 0);
  // The selection follows down to the line on the screen's lower edge.
  EXPECT_GT(v.view.Selection().Caret, v.view.VisibleLineStarts().front());
  EXPECT_LE(v.view.CaretRect().bottom(), port->height());
}

TEST(TextView, TheWheelScrolls) {
  View v;
  QString lines;
  for (int i = 0; i < 100; ++i) lines += QStringLiteral("Zeile %1\r\n").arg(i);
  v.view.SetText(lines);
  QWheelEvent down(QPointF(10, 10), v.view.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                   QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(v.view.viewport(), &down);
  EXPECT_EQ(v.view.VisibleLineStarts().front(),
            qsizetype{QApplication::wheelScrollLines()} * 9);  // "Zeile N\r\n" for N < 10
}

// The German context menu: each entry with its keys, greyed where it cannot act.
TEST(TextView, ContextMenuIsGerman) {
  struct Case {
    std::u16string_view text;
    qsizetype anchor, caret;
    bool typed;
    bool clipboard;
    std::vector<bool> enabled;  // in the order of the entries below
  };
  const QStringList entries = {QString::fromUtf8("&R\xC3\xBC"
                                                 "ckg\xC3\xA4ngig\tStrg+Z"),
                               "&Wiederherstellen\tStrg+Y",
                               "A&usschneiden\tStrg+X",
                               "&Kopieren\tStrg+C",
                               QString::fromUtf8("E&inf\xC3\xBCgen\tStrg+V"),
                               QString::fromUtf8("&L\xC3\xB6schen\tEntf"),
                               "&Alles markieren\tStrg+A"};
  const std::vector<Case> cases = {
      {u"", 0, 0, false, false, {true, false, false, false, false, false, false}},
      {u"abc", 1, 1, false, true, {true, false, false, false, true, false, true}},
      {u"abc", 0, 2, true, false, {true, false, true, true, false, true, true}},
      {u"abc", 0, 3, false, false, {true, false, true, true, false, true, false}},
  };
  for (const Case& c : cases) {
    View v;
    SCOPED_TRACE(Units(U16(c.text)) + " " + std::to_string(c.anchor) + ".." +
                 std::to_string(c.caret));
    v.view.SetText(U16(c.text));
    if (c.typed) QTest::keyClicks(&v.view, "x");
    v.view.SetText(U16(c.text));
    v.view.SetSelection(c.anchor, c.caret);
    if (c.clipboard) {
      QGuiApplication::clipboard()->setText("y");
    } else {
      QGuiApplication::clipboard()->clear();
    }
    std::unique_ptr<QMenu> menu(v.view.CreateContextMenu());
    QStringList texts;
    std::vector<bool> enabled;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      texts << action->text();
      enabled.push_back(action->isEnabled());
    }
    EXPECT_EQ(texts, entries);
    EXPECT_EQ(enabled, c.enabled);
  }
  // The entries act.
  View v;
  v.view.SetText("eins zwei");
  const auto choose = [&v](int entry) {
    const std::unique_ptr<QMenu> menu(v.view.CreateContextMenu());
    QList<QAction*> actions = menu->actions();
    actions.removeIf([](const QAction* action) { return action->isSeparator(); });
    actions[entry]->trigger();
  };
  choose(6);  // Alles markieren
  EXPECT_EQ(v.view.Selection(), (TextSelection{0, 9}));
  choose(5);  // Löschen
  EXPECT_EQ(v.view.Text(), "");
  choose(0);  // Rückgängig
  EXPECT_EQ(v.view.Text(), "eins zwei");
}

// The menu opened from the keyboard: Shift+F10 opens it where Qt opens it for
// the menu key (at the caret), and each entry has an access key of its own.
TEST(TextView, ContextMenuFromTheKeyboard) {
  View v;
  v.view.SetText("eins zwei drei");
  v.view.SetSelection(5, 9);
  QGuiApplication::clipboard()->clear();
  const auto open_menu = [](const std::function<void()>& open) {
    QMenu* menu = nullptr;
    // Looked at once the event loop runs again, and closed.
    QTimer look;
    look.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, [&menu] {
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu != nullptr) menu->close();
    });
    look.start(0);
    open();
    QTest::qWait(50);
    return menu;
  };
  const QPoint caret =
      v.view.mapToGlobal(v.view.inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
  QPoint by_shift_f10;
  QPoint by_menu_key;
  ASSERT_NE(open_menu([&] {
              QTest::keyClick(&v.view, Qt::Key_F10, Qt::ShiftModifier);
              by_shift_f10 = QApplication::activePopupWidget() != nullptr
                                 ? QApplication::activePopupWidget()->pos()
                                 : QPoint(-1, -1);
            }),
            nullptr);
  ASSERT_NE(open_menu([&] {
              // What Qt's window sends the focused widget for the menu key.
              const QPoint at = v.view.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
              QContextMenuEvent key(QContextMenuEvent::Keyboard, at, v.view.mapToGlobal(at));
              QApplication::sendEvent(&v.view, &key);
              by_menu_key = QApplication::activePopupWidget() != nullptr
                                ? QApplication::activePopupWidget()->pos()
                                : QPoint(-1, -1);
            }),
            nullptr);
  EXPECT_EQ(by_shift_f10, by_menu_key);
  EXPECT_EQ(by_shift_f10, caret);
  EXPECT_EQ(v.view.Text(), "eins zwei drei");  // Shift+F10 types nothing

  // No two entries share an access key, and the key chooses its entry.
  const std::unique_ptr<QMenu> menu(v.view.CreateContextMenu());
  std::set<QChar> keys;
  int entries = 0;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    const qsizetype amp = action->text().indexOf(u'&');
    ASSERT_GE(amp, 0) << action->text().toStdString();
    keys.insert(action->text().at(amp + 1).toLower());
    ++entries;
  }
  EXPECT_EQ(static_cast<int>(keys.size()), entries);
  struct Case {
    Qt::Key key;
    QString text;       // after the entry
    QString clipboard;  // after the entry
  };
  const std::vector<Case> cases = {
      {Qt::Key_K, "eins zwei drei", "zwei"},  // Kopieren
      {Qt::Key_U, "eins  drei", "zwei"},      // Ausschneiden
      {Qt::Key_R, "eins zwei drei", "zwei"},  // Rückgängig
      {Qt::Key_L, "eins  drei", "zwei"},      // Löschen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    if (c.key != Qt::Key_R) v.view.SetSelection(5, 9);
    QTimer press;
    press.setSingleShot(true);
    QObject::connect(&press, &QTimer::timeout, [&c] {
      if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, c.key);
    });
    press.start(0);
    QTest::keyClick(&v.view, Qt::Key_F10, Qt::ShiftModifier);
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(v.view.Text(), c.text);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
  }
}

// Screen readers name the text area in German unless the program names it.
TEST(TextView, AccessibleName) {
  View v;
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&v.view);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Text");
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  v.view.setAccessibleName("Eingabe");
  EXPECT_EQ(accessible->text(QAccessible::Name), "Eingabe");
}

TEST(TextView, InputMethodPreeditAndCommit) {
  View v;
  v.view.SetText("ab");
  v.view.SetSelection(1, 1);
  QInputMethodEvent preedit(QString::fromUtf8("\xE3\x81\x8B"), {});
  QApplication::sendEvent(&v.view, &preedit);
  EXPECT_EQ(v.view.Text(), "ab");  // shown, not yet part of the text
  EXPECT_EQ(v.view.PreeditText(), QString::fromUtf8("\xE3\x81\x8B"));
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("\xE6\xBC\xA2"));
  QApplication::sendEvent(&v.view, &commit);
  EXPECT_EQ(v.view.Text(), QString::fromUtf8("a\xE6\xBC\xA2"
                                             "b"));
  EXPECT_EQ(v.view.PreeditText(), "");
  EXPECT_EQ(v.view.Selection(), (TextSelection{2, 2}));
  // A commit that replaces the character before the caret.
  QInputMethodEvent replace;
  replace.setCommitString("X", -1, 1);
  QApplication::sendEvent(&v.view, &replace);
  EXPECT_EQ(v.view.Text(), "aXb");
  // What the input method asks of the view.
  EXPECT_TRUE(v.view.inputMethodQuery(Qt::ImEnabled).toBool());
  EXPECT_EQ(v.view.inputMethodQuery(Qt::ImSurroundingText).toString(), "aXb");
  EXPECT_EQ(v.view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
  const QRect caret = v.view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
  EXPECT_EQ(caret, v.view.CaretRect().translated(v.view.viewport()->pos()));
  EXPECT_FALSE(caret.isEmpty());
  EXPECT_TRUE(v.view.testAttribute(Qt::WA_InputMethodEnabled));
}

// A pre-edit text with the input method's cursor at Cursor (hidden unless
// Shown) and the formats it gives.
void SendPreedit(TextView& view, const QString& preedit, int cursor, bool shown = false,
                 const QList<QInputMethodEvent::Attribute>& formats = {}) {
  QList<QInputMethodEvent::Attribute> attributes = formats;
  attributes.append({QInputMethodEvent::Cursor, cursor, shown ? 1 : 0, QVariant()});
  QInputMethodEvent event(preedit, attributes);
  QApplication::sendEvent(&view, &event);
}

// Line starts of a text that holds Length more units at Pos, as a view
// without them but showing them at Pos draws them.
std::vector<qsizetype> WithoutInserted(std::vector<qsizetype> starts, qsizetype pos,
                                       qsizetype length) {
  std::transform(starts.begin(), starts.end(), starts.begin(), [pos, length](qsizetype start) {
    return start > pos ? std::max(pos, start - length) : start;
  });
  return starts;
}

// The pre-edit text is laid out in its line as if typed there: the text
// behind it moves aside and wraps, and the caret shows at the input method's
// cursor; the text itself, the undo history and a read stay as they were.
TEST(TextView, APreeditIsLaidOutAsIfTyped) {
  QString paragraph;
  for (int i = 0; i < 40; ++i) paragraph += QStringLiteral("Wort%1 ").arg(i);
  struct Case {
    const char* name;
    QString text;
    qsizetype caret;
    QString preedit;
    int cursor;
  };
  const std::vector<Case> cases = {
      {"in a wrapped line", paragraph, 64, QStringLiteral("Vorschlag "), 4},
      {"a word that wraps the rest", paragraph, 64, QString(40, u'm'), 40},
      {"longer than a line", paragraph, 64, QString(150, u'x'), 120},
      {"at the start", paragraph, 0, QStringLiteral("Anfang "), 0},
      {"at the end", paragraph, paragraph.size(), QStringLiteral("Ende"), 2},
      {"before a line break", "eins zwei\r\ndrei", 9, QStringLiteral(" und noch mehr"), 14},
      {"in an empty line", "eins\r\n\r\ndrei", 6, QStringLiteral("leer"), 1},
      {"far down", paragraph.repeated(6), 1500, QStringLiteral("unten "), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text typed, in a view without focus: no caret in the picture.
    TextView typed;
    typed.resize(300, 150);
    typed.show();
    typed.SetText(c.text.left(c.caret) + c.preedit + c.text.mid(c.caret));
    typed.SetSelection(c.caret + c.cursor, c.caret + c.cursor);
    View v({300, 150});
    v.view.SetText(c.text);
    v.view.SetSelection(c.caret, c.caret);
    SendPreedit(v.view, c.preedit, c.cursor);

    EXPECT_EQ(v.view.PreeditText(), c.preedit);
    EXPECT_EQ(v.view.Text(), c.text);
    EXPECT_EQ(v.view.Selection(), (TextSelection{c.caret, c.caret}));
    EXPECT_EQ(v.view.VisibleLineStarts(),
              WithoutInserted(typed.VisibleLineStarts(), c.caret, c.preedit.size()));
    EXPECT_EQ(v.view.CaretRect(), typed.CaretRect());
    EXPECT_FALSE(v.view.CaretRect().isEmpty());
    EXPECT_EQ(v.view.viewport()->grab().toImage(), typed.viewport()->grab().toImage());
    // Nothing of it is in the undo history: one step takes back the write.
    v.view.Undo();
    EXPECT_EQ(v.view.Text(), "");
    EXPECT_FALSE(v.view.CanUndo());
    EXPECT_EQ(v.view.PreeditText(), "");
  }
}

// The input method's formats are drawn over its part of the pre-edit text
// only, and its cursor shows where it says, or not at all.
TEST(TextView, APreeditShowsTheInputMethodsFormatsAndCursor) {
  View v({300, 150});
  v.view.SetText("eins zwei drei");
  v.view.SetSelection(5, 5);
  const QString preedit = "abcdef";
  SendPreedit(v.view, preedit, 2);
  const QImage plain = v.view.viewport()->grab().toImage();
  // Where the typed text has the pre-edit's characters 1 to 3.
  TextView typed;
  typed.resize(300, 150);
  typed.show();
  typed.SetText("eins abcdefzwei drei");
  const QRect part = typed.CharacterRect(6).united(typed.CharacterRect(8));
  QTextCharFormat underline;
  underline.setFontUnderline(true);
  SendPreedit(v.view, preedit, 2, false, {{QInputMethodEvent::TextFormat, 1, 3, underline}});
  const QImage underlined = v.view.viewport()->grab().toImage();
  ASSERT_NE(underlined, plain);
  QRect changed;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      if (plain.pixel(x, y) != underlined.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    }
  }
  EXPECT_TRUE(part.adjusted(-1, 0, 1, 2).contains(changed))
      << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();
  // A shown cursor is drawn at the input method's cursor, a hidden one not.
  for (const int cursor : {0, 2, 6}) {
    SCOPED_TRACE(cursor);
    SendPreedit(v.view, preedit, cursor, true);
    typed.SetSelection(5 + cursor, 5 + cursor);
    EXPECT_EQ(v.view.CaretRect(), typed.CaretRect());
    const QImage shown = v.view.viewport()->grab().toImage();
    EXPECT_NE(shown, plain);
    SendPreedit(v.view, preedit, cursor, false);
    EXPECT_EQ(v.view.viewport()->grab().toImage(), plain);
  }
}

// A commit replaces the selection, and the range that the replacement start
// and length give around the caret; one undo step takes it back.
TEST(TextView, InputMethodCommits) {
  struct Case {
    const char* name;
    QString text;
    qsizetype anchor, caret;
    QString commit;
    int replacement_start, replacement_length;
    QString after;
    qsizetype after_caret;
  };
  const std::vector<Case> cases = {
      {"at the caret", "ab", 1, 1, "X", 0, 0, "aXb", 2},
      {"over the selection", "abcd", 1, 3, "X", 0, 0, "aXd", 2},
      {"over a selection made backwards", "abcd", 3, 1, "X", 0, 0, "aXd", 2},
      {"over text before the caret", "abcd", 3, 3, "X", -2, 2, "aXd", 2},
      {"deleting before the caret", "abcd", 3, 3, "", -1, 1, "abd", 2},
      {"deleting behind the caret", "abcd", 1, 1, "", 1, 2, "ab", 1},
      {"after the caret", "abcd", 1, 1, "X", 1, 1, "abXd", 3},
      {"over the selection and before it", "abcdef", 2, 4, "X", -1, 1, "aXef", 2},
      {"reaching before the text's start", "ab", 1, 1, "X", -5, 1, "Xb", 1},
      {"reaching behind the text's end", "ab", 1, 1, "X", 0, 9, "aX", 2},
      {"a line break", "ab", 1, 1, "\r\n", 0, 0, "a\r\nb", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View v;
    v.view.SetText(c.text);
    v.view.SetSelection(c.anchor, c.caret);
    SendPreedit(v.view, "vorher", 6);
    QInputMethodEvent commit;
    commit.setCommitString(c.commit, c.replacement_start, c.replacement_length);
    QApplication::sendEvent(&v.view, &commit);
    EXPECT_EQ(Units(v.view.Text()), Units(c.after));
    EXPECT_EQ(v.view.Selection(), (TextSelection{c.after_caret, c.after_caret}));
    EXPECT_EQ(v.view.PreeditText(), "");
    TextView written;
    written.resize(v.view.size());
    written.SetText(c.after);
    EXPECT_EQ(v.view.VisibleLineStarts(), written.VisibleLineStarts());
    v.view.Undo();
    EXPECT_EQ(v.view.Text(), c.text);
    EXPECT_EQ(v.view.Selection(), (TextSelection{c.anchor, c.caret}));
  }
  // A commit with the next pre-edit text: the pre-edit shows behind it.
  View v;
  v.view.SetText("ab");
  v.view.SetSelection(1, 1);
  QInputMethodEvent both("weiter", {});
  both.setCommitString("X");
  QApplication::sendEvent(&v.view, &both);
  EXPECT_EQ(v.view.Text(), "aXb");
  EXPECT_EQ(v.view.PreeditText(), "weiter");
  // MaxLength cuts a commit to what fits; a read-only view takes none.
  v.view.SetMaxLength(4);
  QInputMethodEvent longer;
  longer.setCommitString("YZ");
  QApplication::sendEvent(&v.view, &longer);
  EXPECT_EQ(v.view.Text(), "aXYb");
  v.view.SetReadOnly(true);
  QApplication::sendEvent(&v.view, &longer);
  SendPreedit(v.view, "nichts", 0);
  EXPECT_EQ(v.view.Text(), "aXYb");
  EXPECT_EQ(v.view.PreeditText(), "");
}

// Composing over a selection takes the selection away as the pre-edit text
// appears; the commit, or whatever ends the composing, and the selection's
// removal are one undo step.
TEST(TextView, ComposingReplacesTheSelection) {
  struct Case {
    const char* name;
    std::function<void(TextView&)> end;
    QString after;
  };
  const std::vector<Case> cases = {
      {"a commit",
       [](TextView& view) {
         QInputMethodEvent commit;
         commit.setCommitString("X");
         QApplication::sendEvent(&view, &commit);
       },
       "aXd"},
      {"a cancel", [](TextView& view) { SendPreedit(view, "", 0); }, "ad"},
      {"a key", [](TextView& view) { QTest::keyClick(&view, Qt::Key_Y); }, "ayd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View v;
    v.view.SetText("abcd");
    v.view.SetSelection(3, 1);
    SendPreedit(v.view, "xy", 2, true);
    EXPECT_EQ(v.view.Text(), "ad");
    EXPECT_EQ(v.view.Selection(), (TextSelection{1, 1}));
    EXPECT_EQ(v.view.PreeditText(), "xy");
    c.end(v.view);
    EXPECT_EQ(v.view.Text(), c.after);
    EXPECT_EQ(v.view.PreeditText(), "");
    // The key typed after the composing ended is a step of its own.
    if (std::string_view(c.name) == "a key") {
      v.view.Undo();
      EXPECT_EQ(v.view.Text(), "ad");
    }
    v.view.Undo();
    EXPECT_EQ(v.view.Text(), "abcd");
    EXPECT_EQ(v.view.Selection(), (TextSelection{3, 1}));
  }
}

// The pre-edit text goes when the user or the program turns elsewhere: the
// text stays as it was, and the lines are those without it.
TEST(TextView, APreeditEndsCleanly) {
  QString paragraph;
  for (int i = 0; i < 30; ++i) paragraph += QStringLiteral("Wort%1 ").arg(i);
  struct Case {
    const char* name;
    std::function<void(TextView&, QPoint)> end;
    TextSelection after;
  };
  const std::vector<Case> cases = {
      {"a click",
       [](TextView& view, QPoint at) {
         QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
       },
       {3, 3}},
      {"the focus going", [](TextView& view, QPoint) { view.clearFocus(); }, {50, 50}},
      {"a key",
       [](TextView& view, QPoint) { QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier); },
       {50, 51}},
      {"the program's write", [](TextView& view, QPoint) { view.SetText(view.Text()); }, {0, 0}},
      {"the program's selection", [](TextView& view, QPoint) { view.SetSelection(1, 2); }, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View v({300, 150});
    v.view.SetText(paragraph);
    const std::vector<qsizetype> lines = v.view.VisibleLineStarts();
    const QPoint at = At(v.view, 3);
    v.view.SetSelection(50, 50);
    SendPreedit(v.view, QString(60, u'p'), 10, true);
    ASSERT_NE(v.view.VisibleLineStarts(), lines);
    c.end(v.view, at);
    EXPECT_EQ(v.view.PreeditText(), "");
    EXPECT_EQ(v.view.Text(), paragraph);
    EXPECT_EQ(v.view.Selection(), c.after);
    EXPECT_EQ(v.view.VisibleLineStarts(), lines);
  }
}

// What the input method asks of the view, through Qt's own query.
TEST(TextView, InputMethodQueries) {
  const QString text = QString::fromUtf8("eins zwei\r\ndrei \xF0\x9F\x98\x80 vier\r\nf\xC3\xBCnf");
  View v;
  v.view.SetText(text);
  v.view.SetSelection(13, 16);  // "ei " in the second line
  const auto ask = [&v](Qt::InputMethodQuery query) {
    QInputMethodQueryEvent event(query);
    QApplication::sendEvent(&v.view, &event);
    return event.value(query);
  };
  const QPoint origin = v.view.viewport()->pos();
  struct Case {
    Qt::InputMethodQuery query;
    QVariant expected;
  };
  const std::vector<Case> cases = {
      {Qt::ImEnabled, true},
      {Qt::ImReadOnly, false},
      {Qt::ImSurroundingText, QString::fromUtf8("drei \xF0\x9F\x98\x80 vier")},
      {Qt::ImCursorPosition, 5},
      {Qt::ImAnchorPosition, 2},
      {Qt::ImCurrentSelection, "ei "},
      {Qt::ImAbsolutePosition, qlonglong{16}},
      {Qt::ImTextBeforeCursor, "eins zwei\r\ndrei "},
      {Qt::ImTextAfterCursor, QString::fromUtf8("\xF0\x9F\x98\x80 vier\r\nf\xC3\xBCnf")},
      {Qt::ImMaximumTextLength, QVariant()},
      {Qt::ImCursorRectangle, v.view.CaretRect().translated(origin)},
      {Qt::ImAnchorRectangle,
       QRect(v.view.CharacterRect(13).left() - 1, v.view.CharacterRect(13).top(), 3,
             v.view.CharacterRect(13).height())
           .translated(origin)},
      {Qt::ImFont, v.view.font()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ask(c.query), c.expected);
  }
  EXPECT_TRUE(Qt::InputMethodHints(ask(Qt::ImHints).toInt()).testFlag(Qt::ImhMultiLine));
  // At a pre-edit text the cursor's rectangle is at its cursor; the rest
  // does not count the pre-edit text.
  v.view.SetSelection(16, 16);
  SendPreedit(v.view, "abc", 1, true);
  TextView typed;
  typed.resize(v.view.size());
  typed.show();
  typed.SetText(text.left(16) + "abc" + text.mid(16));
  typed.SetSelection(17, 17);
  EXPECT_EQ(ask(Qt::ImCursorRectangle), typed.CaretRect().translated(origin));
  EXPECT_EQ(ask(Qt::ImCursorPosition), 5);
  EXPECT_EQ(ask(Qt::ImSurroundingText), QString::fromUtf8("drei \xF0\x9F\x98\x80 vier"));
  // A limit, and a read-only view that takes no input.
  v.view.SetMaxLength(100);
  EXPECT_EQ(ask(Qt::ImMaximumTextLength), 100);
  v.view.SetReadOnly(true);
  EXPECT_EQ(ask(Qt::ImEnabled), false);
  EXPECT_EQ(ask(Qt::ImReadOnly), true);
  EXPECT_FALSE(v.view.testAttribute(Qt::WA_InputMethodEnabled));
  v.view.SetReadOnly(false);
  EXPECT_TRUE(v.view.testAttribute(Qt::WA_InputMethodEnabled));
  // Far into a long paragraph the text around the caret is a window of it,
  // which parts no surrogate pair.
  QString line;
  while (line.size() < 100000) line += QString::fromUtf8("\xF0\x9F\x98\x80 ");
  v.view.SetText(line);
  for (const qsizetype caret : {qsizetype{50001}, qsizetype{50002}}) {
    SCOPED_TRACE(caret);
    v.view.SetSelection(caret, caret);
    const QString around = ask(Qt::ImSurroundingText).toString();
    const int at = ask(Qt::ImCursorPosition).toInt();
    EXPECT_LT(around.size(), 1000);
    EXPECT_GT(at, 100);
    EXPECT_EQ(around, line.mid(v.view.Selection().Caret - at, around.size()));
    EXPECT_FALSE(around.front().isLowSurrogate());
    EXPECT_FALSE(around.back().isHighSurrogate());
    const QString before = ask(Qt::ImTextBeforeCursor).toString();
    EXPECT_FALSE(before.isEmpty());
    EXPECT_FALSE(before.front().isLowSurrogate());
  }
}

// The input method hears of each move of the caret, and of scrolling, so
// that its candidate window follows.
TEST(TextView, TheInputMethodHearsOfCaretMoves) {
  View v;
  QString lines;
  for (int i = 0; i < 100; ++i) lines += QStringLiteral("Zeile %1\r\n").arg(i);
  v.view.SetText(lines);
  ASSERT_EQ(QGuiApplication::focusObject(), &v.view);
  QInputMethod* method = QGuiApplication::inputMethod();
  const std::vector<std::function<void()>> moves = {
      [&v] { QTest::keyClick(&v.view, Qt::Key_Right); },
      [&v] { QTest::keyClick(&v.view, Qt::Key_X); },
      [&v] { QTest::keyClick(&v.view, Qt::Key_PageDown); },
      [&v] { v.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); },
      [&v] { SendPreedit(v.view, "abc", 1, true); },
  };
  for (std::size_t i = 0; i < moves.size(); ++i) {
    SCOPED_TRACE(i);
    int heard = 0;
    const QMetaObject::Connection connection =
        QObject::connect(method, &QInputMethod::cursorRectangleChanged, [&heard] { ++heard; });
    moves[i]();
    QObject::disconnect(connection);
    EXPECT_GT(heard, 0);
    const QRect caret = v.view.CaretRect().translated(v.view.viewport()->pos());
    EXPECT_EQ(method->cursorRectangle().toRect(), caret);
  }
}

// A text on the clipboard or in a drop that cannot be had: another
// program's data that runs out of memory on the way.
class FailingMime final : public QMimeData {
 public:
  QStringList formats() const override { return {"text/plain"}; }
  bool hasFormat(const QString& mime) const override { return mime == "text/plain"; }

 protected:
  QVariant retrieveData(const QString&, QMetaType) const override { throw std::bad_alloc(); }
};

// An error inside one of the view's handlers stays there: Qt's dispatch of
// the event sees none, the text and the selection are as they were, and the
// view goes on.
TEST(TextView, AnErrorInAHandlerIsCaughtThere) {
  struct Case {
    const char* name;
    std::function<void(TextView&)> fail;
  };
  const std::vector<Case> cases = {
      {"Ctrl+V", [](TextView& view) { QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier); }},
      {"Shift+Insert",
       [](TextView& view) { QTest::keyClick(&view, Qt::Key_Insert, Qt::ShiftModifier); }},
      {"the menu's paste",
       [](TextView& view) {
         const std::unique_ptr<QMenu> menu(view.CreateContextMenu());
         QList<QAction*> actions = menu->actions();
         actions.removeIf([](const QAction* action) { return action->isSeparator(); });
         actions[4]->trigger();  // Einfügen
       }},
      {"a drop",
       [](TextView& view) {
         FailingMime mime;
         QDropEvent drop(QPointF(At(view, 2)), Qt::CopyAction, &mime, Qt::LeftButton,
                         Qt::NoModifier);
         QApplication::sendEvent(view.viewport(), &drop);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View v;
    v.view.SetText("eins zwei");
    v.view.SetSelection(1, 3);
    QGuiApplication::clipboard()->setMimeData(new FailingMime);
    EXPECT_NO_THROW(c.fail(v.view));
    EXPECT_EQ(v.view.Text(), "eins zwei");
    EXPECT_EQ(v.view.Selection(), (TextSelection{1, 3}));
    QTest::keyClicks(&v.view, "x");
    EXPECT_EQ(v.view.Text(), "exs zwei");
    EXPECT_EQ(v.view.VisibleLineStarts(), std::vector<qsizetype>{0});
    QGuiApplication::clipboard()->clear();
  }
}

TEST(TextView, AccessibleText) {
  View v;
  v.view.SetText(QString::fromUtf8("eins zwei\r\ndrei \xF0\x9F\x98\x80"));
  v.view.SetSelection(5, 9);
  QAccessibleInterface* object = QAccessible::queryAccessibleInterface(&v.view);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->role(), QAccessible::EditableText);
  EXPECT_TRUE(object->state().editable);
  EXPECT_TRUE(object->state().multiLine);
  QAccessibleTextInterface* text = object->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 18);
  EXPECT_EQ(text->text(0, 4), "eins");
  EXPECT_EQ(object->text(QAccessible::Value), v.view.Text());
  EXPECT_EQ(text->cursorPosition(), 9);
  ASSERT_EQ(text->selectionCount(), 1);
  int start = 0, end = 0;
  text->selection(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(5, 9));
  struct Case {
    int offset;
    QAccessible::TextBoundaryType boundary;
    QString at;
    int start, end;
  };
  const std::vector<Case> cases = {
      {16, QAccessible::CharBoundary, QString::fromUtf8("\xF0\x9F\x98\x80"), 16, 18},
      {17, QAccessible::CharBoundary, QString::fromUtf8("\xF0\x9F\x98\x80"), 16, 18},
      {6, QAccessible::WordBoundary, "zwei\r\n", 5, 11},
      {2, QAccessible::LineBoundary, "eins zwei\r\n", 0, 11},
      {12, QAccessible::LineBoundary, QString::fromUtf8("drei \xF0\x9F\x98\x80"), 11, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(text->textAtOffset(c.offset, c.boundary, &start, &end), c.at);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(c.start, c.end));
  }
  EXPECT_EQ(text->textAfterOffset(0, QAccessible::WordBoundary, &start, &end), "zwei\r\n");
  EXPECT_EQ(text->textBeforeOffset(12, QAccessible::LineBoundary, &start, &end), "eins zwei\r\n");
  // The character's place on the screen, and back.
  const QRect r = text->characterRect(1);
  ASSERT_FALSE(r.isEmpty());
  EXPECT_EQ(text->offsetAtPoint(QPoint(r.left() + 1, r.center().y())), 1);
  text->setCursorPosition(3);
  EXPECT_EQ(v.view.Selection(), (TextSelection{3, 3}));
  text->setSelection(0, 0, 4);
  EXPECT_EQ(v.view.Selection(), (TextSelection{0, 4}));
  QAccessibleEditableTextInterface* edit = object->editableTextInterface();
  ASSERT_NE(edit, nullptr);
  edit->replaceText(0, 4, "vier");
  edit->insertText(0, ">");
  edit->deleteText(5, 10);
  EXPECT_EQ(v.view.Text(), QString::fromUtf8(">vier\r\ndrei \xF0\x9F\x98\x80"));
}

// A thumb dragged to the middle of a long line shows its middle.
TEST(TextView, TheThumbJumpsIntoALongLine) {
  View v;
  QString line;
  for (int i = 0; line.size() < 400000; ++i) line += QStringLiteral("wort%1 ").arg(i);
  v.view.SetText(line);
  QScrollBar* bar = v.view.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 1000);
  bar->setSliderPosition(bar->maximum() / 2);
  const qsizetype top = v.view.VisibleLineStarts().front();
  const auto size = static_cast<double>(line.size());
  EXPECT_NEAR(static_cast<double>(top), size / 2, size / 20);
  EXPECT_TRUE(top == 0 || line.at(top - 1) == u' ');  // a line starts at a word
  bar->setSliderPosition(bar->maximum());
  EXPECT_EQ(v.view.VisibleLineStarts().back() + 100 > line.size(), true);
  bar->setSliderPosition(0);
  EXPECT_EQ(v.view.VisibleLineStarts().front(), 0);
}

// The scroll bar's range follows the edits that change the paragraphs, as
// if the text had been written anew, whatever was edited where.
TEST(TextView, TheScrollBarFollowsEdits) {
  View v({300, 150});
  QString text;
  for (int i = 0; i < 200; ++i) {
    text += QString(i * 37 % 120, u'w') + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  }
  v.view.SetText(text);
  TextView written;
  written.resize(v.view.size());
  written.show();
  QRandomGenerator random(11);
  const std::vector<std::function<void()>> edits = {
      [&] { QTest::keyClicks(&v.view, "ab"); },
      [&] { QTest::keyClick(&v.view, Qt::Key_Return); },
      [&] { QTest::keyClick(&v.view, Qt::Key_Backspace); },
      [&] { QTest::keyClick(&v.view, Qt::Key_Delete); },
      [&] { QTest::keyClick(&v.view, Qt::Key_Z, kCtrl); },
      [&] { QTest::keyClick(&v.view, Qt::Key_Y, kCtrl); },
      [&] { QTest::keyClick(&v.view, Qt::Key_PageDown); },
      [&] { QTest::keyClick(&v.view, Qt::Key_PageUp); },
      [&] { v.view.ReplaceRange(v.view.Selection().Caret, 3, QString(150, u'x') + "\n\r"); },
  };
  for (int step = 0; step < 300; ++step) {
    const qsizetype caret = random.bounded(static_cast<int>(v.view.Text().size()) + 1);
    v.view.SetSelection(caret, caret);
    const auto edit = static_cast<std::size_t>(random.bounded(static_cast<int>(edits.size())));
    edits[edit]();
    written.SetText(v.view.Text());
    ASSERT_EQ(v.view.verticalScrollBar()->maximum(), written.verticalScrollBar()->maximum())
        << step << " " << edit;
  }
  // An LF behind a lone CR joins it, and the paragraph before it ends one
  // character later: for one of these lengths that takes another line.
  QString lone;
  for (int length = 0; length < 200; ++length) lone += QString(length, u'w') + "\r";
  v.view.SetText(lone);
  for (qsizetype i = lone.size() - 1; i >= 0; --i) {
    if (lone.at(i) != u'\r') continue;
    v.view.ReplaceRange(i + 1, 0, "\n");
    lone.insert(i + 1, u'\n');
    written.SetText(lone);
    ASSERT_EQ(v.view.verticalScrollBar()->maximum(), written.verticalScrollBar()->maximum()) << i;
  }
}

TEST(TextView, TheScrollBarsMenuIsGerman) {
  View v;
  QString lines;
  for (int i = 0; i < 100; ++i) lines += QStringLiteral("Zeile %1\r\n").arg(i);
  v.view.SetText(lines);
  QScrollBar* bar = v.view.verticalScrollBar();
  QStringList texts;
  QTimer::singleShot(50, [&texts] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts << action->text();
    }
    menu->actions()[3]->trigger();  // Ende
    menu->close();
  });
  QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(5, 5), bar->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(bar, &open);
  EXPECT_EQ(texts,
            (QStringList{"Hierher scrollen", "Anfang", "Ende", "Eine Seite nach oben",
                         "Eine Seite nach unten", "Nach oben scrollen", "Nach unten scrollen"}));
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(v.view.VisibleLineStarts().back(), lines.size());
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
