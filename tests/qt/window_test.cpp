// The main window in Qt: conversions through the window, the skipped write,
// the error box, focus and tab order, geometry, scaling, scroll bars and the
// characters that survive the text area.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Backend.h"
#include "FormReader.h"
#include "TextView.h"
#include "Unit1.h"
#include "Wtf8.h"
#include "address_space_limit.h"
#include "failing_writes.h"

namespace {

using TextSelection = textedit::Selection;
using textedit::qt::TextView;

std::string DesignResource() { return Application->Platform().FormResource("TFORM1"); }

// A TForm1 from a form resource, shown and active, with its Qt widgets;
// Add may put more components on it before its window is created.
class Window {
 public:
  explicit Window(const std::string& resource = DesignResource(),
                  const std::function<void(TForm1&)>& Add = {})
      : form_(std::make_unique<TForm1>(Application)) {
    forms::ReadForm(*form_, resource);
    if (Add) Add(*form_);
    form_->CreateHandle();
    form_->Show();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "Form1" && top->isVisible()) window = top;
    }
    EXPECT_TRUE(window != nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    memo = window->findChild<TextView*>("Memo1");
    button1 = window->findChild<QPushButton*>("Button1");
    button2 = window->findChild<QPushButton*>("Button2");
    scroll = window->findChild<QScrollArea*>();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  TForm1& form() { return *form_; }
  std::string Text() const { return form_->Memo1->Text(); }
  void SetText(const std::string& text) { form_->Memo1->SetText(text); }

  QWidget* window = nullptr;
  TextView* memo = nullptr;
  QPushButton* button1 = nullptr;
  QPushButton* button2 = nullptr;
  QScrollArea* scroll = nullptr;

 private:
  std::unique_ptr<TForm1> form_;
};

// The client area that the designed outer size 793 x 593 leaves inside the
// frame of this window system, but never less than 785 x 566.
QSize DesignedClientSize(const QWidget* window) {
  const QSize frame = window->frameGeometry().size() - window->size();
  return {std::max(785, 793 - frame.width()), std::max(566, 593 - frame.height())};
}

int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

QRect Scaled(QRect r, int height) {
  const int left = MulDiv(r.left(), height, 13), top = MulDiv(r.top(), height, 13);
  return {left, top, MulDiv(r.left() + r.width(), height, 13) - left,
          MulDiv(r.top() + r.height(), height, 13) - top};
}

TEST(QtWindow, RealResourceBuildsTheDesignedWindow) {
  Window w;
  ASSERT_NE(w.memo, nullptr);
  ASSERT_NE(w.button1, nullptr);
  ASSERT_NE(w.button2, nullptr);
  EXPECT_EQ(w.window->windowTitle(), "Kelto Textkonverter");
  EXPECT_EQ(w.button1->text(), "Text zu Kelto-Text konvertieren");
  EXPECT_EQ(w.button2->text(), "Kelto-Text zu Text konvertieren");
  EXPECT_FALSE(w.button1->autoDefault() || w.button1->isDefault());
  EXPECT_FALSE(w.button2->autoDefault() || w.button2->isDefault());
  EXPECT_EQ(w.memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(w.memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(w.Text(), "");
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  EXPECT_EQ(w.window->pos(), QPoint(269, 196));
  // The outer size as designed where the frame allows it, and never less
  // client area than the designed frame leaves.
  EXPECT_EQ(w.window->size(), DesignedClientSize(w.window));
  const QSize frame = w.window->frameGeometry().size() - w.window->size();
  if (frame.width() <= 8 && frame.height() <= 27) {
    EXPECT_EQ(w.window->frameGeometry().size(), QSize(793, 593));
  }
}

TEST(QtWindow, FirstActivationFocusesTheTextArea) {
  Window w;
  EXPECT_EQ(QApplication::focusWidget(), w.memo);
}

// The height of "0" in the font that stands in for the design font.
int SubstituteTextHeight() {
  return Application->Platform().TextHeight(TFont{"MS Sans Serif", -11});
}

TEST(QtWindow, GeometryAtDesignResolution) {
  Window w;
  ASSERT_EQ(Application->Platform().ScreenPixelsPerInch(), 96);
  const QFontInfo font(w.memo->font());
  EXPECT_EQ(font.family(), "Liberation Sans");
  EXPECT_EQ(font.pixelSize(), 11);
  // Every control edge follows the height of "0" against the design's 13.
  const int height = SubstituteTextHeight();
  EXPECT_EQ(w.memo->geometry(), Scaled({0, 0, 785, 441}, height));
  EXPECT_EQ(w.button1->geometry(), Scaled({168, 496, 169, 25}, height));
  EXPECT_EQ(w.button2->geometry(), Scaled({392, 496, 169, 25}, height));
  // The client area keeps the designed size, and what fits needs no scroll bar.
  EXPECT_EQ(w.window->size(), DesignedClientSize(w.window));
  EXPECT_LE(height, 13);
  EXPECT_FALSE(w.scroll->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(w.scroll->verticalScrollBar()->isVisible());
}

// Whole captions: the text fits the area the style leaves for it inside the
// button as the window shows it, and the style's own size wish fits the
// designed 169 x 25.
TEST(QtWindow, CaptionsShowWholeInTheirButtons) {
  Window w;
  for (QPushButton* button : {w.button1, w.button2}) {
    SCOPED_TRACE(button->text().toStdString());
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QRect text = button->fontMetrics().boundingRect(button->text());
    EXPECT_LE(text.width(), contents.width());
    EXPECT_LE(button->fontMetrics().height(), contents.height());
    EXPECT_LE(button->sizeHint().width(), 169);
    EXPECT_LE(button->sizeHint().height(), 25);
  }
}

TEST(QtWindow, ControlEdgesFollowAFontOfAnotherHeight) {
  std::string resource = DesignResource();
  const std::string design = "Font.Height = -11";
  resource.replace(resource.find(design), design.size(), "Font.Height = -16");
  const int height = Application->Platform().TextHeight(TFont{"Liberation Sans", -16});
  ASSERT_NE(height, 13);
  Window w(resource);
  EXPECT_EQ(w.memo->geometry(), Scaled({0, 0, 785, 441}, height));
  EXPECT_EQ(w.button1->geometry(), Scaled({168, 496, 169, 25}, height));
  EXPECT_EQ(w.button2->geometry(), Scaled({392, 496, 169, 25}, height));
  // The window keeps its size and scrolls to what no longer fits.
  EXPECT_EQ(w.window->size(), DesignedClientSize(w.window));
  EXPECT_TRUE(w.scroll->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(w.scroll->verticalScrollBar()->isVisible());
  // The scroll range ends at the right-most and the lowest control edge.
  EXPECT_EQ(w.scroll->horizontalScrollBar()->maximum(),
            Scaled({0, 0, 785, 441}, height).right() + 1 - w.scroll->viewport()->width());
  EXPECT_EQ(w.scroll->verticalScrollBar()->maximum(),
            Scaled({392, 496, 169, 25}, height).bottom() + 1 - w.scroll->viewport()->height());
}

TEST(QtWindow, WindowScrollsWhenSmallerThanItsControls) {
  Window w;
  const int height = SubstituteTextHeight();
  const QRect memo = Scaled({0, 0, 785, 441}, height);
  const QRect button2 = Scaled({392, 496, 169, 25}, height);
  const int right = memo.right() + 1, bottom = button2.bottom() + 1;  // 785 x 521 at 13
  struct Case {
    QSize client;
    bool horizontal, vertical;
  };
  const std::vector<Case> cases = {
      {{785, 566}, false, false},
      {{right, bottom}, false, false},
      {{right - 1, 566}, true, false},
      {{785, bottom - 1}, false, true},
      {{right / 2, bottom / 2}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1x%2").arg(c.client.width()).arg(c.client.height()).toStdString());
    w.window->resize(c.client);
    QApplication::processEvents();
    EXPECT_EQ(w.scroll->horizontalScrollBar()->isVisible(), c.horizontal);
    EXPECT_EQ(w.scroll->verticalScrollBar()->isVisible(), c.vertical);
    EXPECT_EQ(w.memo->geometry(), memo);
    EXPECT_EQ(w.button2->geometry(), button2);
  }
}

// Each press runs through Qt's own event handling of the button.
enum class Press { Click, Space, Enter, Return };

void PressButton(QPushButton* button, Press how) {
  switch (how) {
    case Press::Click:
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    case Press::Space:
      button->setFocus();
      QTest::keyClick(button, Qt::Key_Space);
      return;
    case Press::Enter:
      button->setFocus();
      QTest::keyClick(button, Qt::Key_Enter);
      return;
    case Press::Return:
      button->setFocus();
      QTest::keyClick(button, Qt::Key_Return);
      return;
  }
}

TEST(QtWindow, ConversionsThroughTheButtons) {
  struct Case {
    std::string before;
    int button;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"", 1, ""},
      {"", 2, ""},
      {"a\r\nb", 1, "a#b"},
      {"a#b", 1, "a\\#b"},
      {"a\\#b", 1, "a\\#b"},
      {"x\\\r\ny", 1, "x\\\r\ny"},  // a backslash before a line break is refused too
      {"#\r\n", 1, "\\##"},
      {"a#b\\#c#", 2, "a\r\nb#c\r\n"},
      {"ein # Zeichen", 2, "ein \r\n Zeichen"},
  };
  Window w;
  for (const Press how : {Press::Click, Press::Space, Press::Enter, Press::Return}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("press " + std::to_string(static_cast<int>(how)) + ", button " +
                   std::to_string(c.button) + " on \"" + c.before + "\"");
      w.SetText(c.before);
      PressButton(c.button == 1 ? w.button1 : w.button2, how);
      EXPECT_EQ(w.Text(), c.after);
    }
  }
}

TEST(QtWindow, TypedTextConvertsThereAndBack) {
  Window w;
  w.memo->setFocus();
  QTest::keyClicks(w.memo, "a#b");
  QTest::keyClick(w.memo, Qt::Key_Return);  // Enter in the text area is a line break
  QTest::keyClicks(w.memo, "c");
  ASSERT_EQ(w.Text(), "a#b\r\nc");
  PressButton(w.button1, Press::Click);
  EXPECT_EQ(w.Text(), "a\\#b#c");
  PressButton(w.button1, Press::Click);  // the escaped marker refuses a second conversion
  EXPECT_EQ(w.Text(), "a\\#b#c");
  PressButton(w.button2, Press::Return);
  EXPECT_EQ(w.Text(), "a#b\r\nc");
}

TEST(QtWindow, PressingTwiceEscapesAndThenChangesNothing) {
  Window w;
  w.SetText("a\r\nb");
  for (const char* expected : {"a#b", "a\\#b", "a\\#b"}) {
    PressButton(w.button1, Press::Click);
    EXPECT_EQ(w.Text(), expected);
  }
}

struct View {
  TextSelection selection;
  int scroll;
  bool undo;
  std::uint64_t revision;
  bool operator==(const View&) const = default;
};

View ViewOf(const TextView* memo) {
  return {memo->Selection(), memo->verticalScrollBar()->value(), memo->CanUndo(), memo->Revision()};
}

TEST(QtWindow, AWriteThatChangesNothingLeavesCaretSelectionAndScroll) {
  Window w;
  // A long text that the window has to scroll, without "#" and CR LF, so
  // that neither command changes it: the one typed line has undo history.
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "wort" + std::to_string(i) + " ";
  w.SetText(line);
  w.memo->setFocus();
  QTest::keyClicks(w.memo, "x");
  QApplication::processEvents();
  w.memo->SetSelection(5000, 5100);
  w.memo->verticalScrollBar()->setValue(w.memo->verticalScrollBar()->maximum() / 2);
  const View before = ViewOf(w.memo);
  ASSERT_GT(before.scroll, 0);
  ASSERT_TRUE(before.undo);

  PressButton(w.button1, Press::Click);
  EXPECT_EQ(ViewOf(w.memo), before);
  PressButton(w.button2, Press::Click);
  EXPECT_EQ(ViewOf(w.memo), before);
  w.SetText(w.Text());
  EXPECT_EQ(ViewOf(w.memo), before);

  // A write that changes the text does reach the control.
  w.SetText(w.Text() + "#");
  EXPECT_NE(ViewOf(w.memo).revision, before.revision);
}

TEST(QtWindow, AnErrorInTheSecondPassIsShownAndLeavesTheEscapedText) {
  FailingWrites writes;
  Window w;
  w.SetText("a#b\r\nc");
  writes.Fail(2, std::make_exception_ptr(std::bad_alloc()));
  struct Seen {
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    QMessageBox::StandardButtons buttons;
  } seen;
  QTimer dismiss;
  QObject::connect(&dismiss, &QTimer::timeout, [&seen] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen = {true, box->icon(), box->windowTitle(), box->text(), box->standardButtons()};
      box->button(QMessageBox::Ok)->click();
    }
  });
  dismiss.start(10);
  PressButton(w.button1, Press::Click);
  dismiss.stop();

  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.title, "Kelto Textkonverter");
  EXPECT_EQ(seen.text,
            "Nicht gen\xC3\xBCgend Arbeitsspeicher, um den Vorgang abzuschlie\xC3\x9F"
            "en.");
  EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(w.Text(), "a\\#b\r\nc");

  // The loop goes on: the other command brings the text back.
  writes.Stop();
  PressButton(w.button2, Press::Click);
  EXPECT_EQ(w.Text(), "a#b\r\nc");
}

const std::string kOutOfMemory =
    "Nicht gen\xC3\xBCgend Arbeitsspeicher, um den Vorgang abzuschlie\xC3\x9F"
    "en.";

// Reads and closes each error box that the loop opens meanwhile.
class ErrorBoxes {
 public:
  ErrorBoxes() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text().toStdString());
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer_.start(10);
  }
  // Runs the loop until a box has come and gone, for a few seconds at most.
  bool AwaitOne() const {
    for (int i = 0; i < 300 && texts.empty(); ++i) QTest::qWait(10);
    QApplication::processEvents();
    return !texts.empty();
  }

  std::vector<std::string> texts;

 private:
  QTimer timer_;
};

// A widget in the window whose first event of one type raises an error, as
// a toolkit call that runs out of memory does.
class Faulty final : public QWidget {
 public:
  Faulty(QWidget* parent, QEvent::Type type) : QWidget(parent), type_(type) {
    setGeometry(0, 0, 40, 20);
    setFocusPolicy(Qt::StrongFocus);
    show();
  }
  bool faulted = false;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == type_ && !faulted) {
      faulted = true;
      throw std::bad_alloc();
    }
    return QWidget::event(event);
  }

 private:
  QEvent::Type type_;
};

TEST(QtWindow, AnErrorInAnyEventShowsTheBoxAndTheLoopGoesOn) {
  Window w;
  struct Case {
    const char* name;
    QEvent::Type type;
    std::function<void(QWidget*)> cause;
  };
  const std::vector<Case> cases = {
      {"paint", QEvent::Paint, [](QWidget* f) { f->update(); }},
      {"layout", QEvent::LayoutRequest,
       [](QWidget* f) { QApplication::postEvent(f, new QEvent(QEvent::LayoutRequest)); }},
      {"timer", QEvent::Timer, [](QWidget* f) { f->startTimer(0); }},
#ifndef __SANITIZE_ADDRESS__
      // Qt's input handling, built without exception handling, leaves its
      // event's memory behind when an error passes through it.
      {"key", QEvent::KeyPress,
       [](QWidget* f) {
         f->setFocus();
         QTest::keyClick(f, Qt::Key_A);
       }},
      {"mouse", QEvent::MouseButtonPress, [](QWidget* f) { QTest::mouseClick(f, Qt::LeftButton); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorBoxes boxes;
    {
      Faulty faulty(w.window, c.type);
      c.cause(&faulty);
      EXPECT_TRUE(boxes.AwaitOne());
      EXPECT_TRUE(faulty.faulted);
    }
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kOutOfMemory});
    // The loop goes on.
    w.SetText("a\r\nb");
    PressButton(w.button1, Press::Click);
    EXPECT_EQ(w.Text(), "a#b");
  }
}

// A copy puts the selection on the clipboard as plain text only, exactly
// as it stands, with its line breaks as LF; the primary selection too,
// where the platform has one.
TEST(QtWindow, ACopyIsTheSelectedTextAsPlainText) {
  Window w;
  w.SetText(
      "a\xC2\xA0"
      "b\r\nc\td\xE2\x80\xA8"
      "e #\\# \xF0\x9F\x98\x80\r\n\r\nf");
  struct Case {
    int from, to;  // UTF-16 positions, a CR LF two of them; -1: the end
    std::string copied;
  };
  const std::vector<Case> cases = {
      {0, -1,
       "a\xC2\xA0"
       "b\nc\td\xE2\x80\xA8"
       "e #\\# \xF0\x9F\x98\x80\n\nf"},
      {1, 6,
       "\xC2\xA0"
       "b\nc"},
      {3, 5, "\n"},
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copied);
    w.memo->SetSelection(c.from, c.to < 0 ? w.memo->Text().size() : c.to);
    w.memo->setFocus();
    QTest::keyClick(w.memo, Qt::Key_C, Qt::ControlModifier);
    std::vector<QClipboard::Mode> modes = {QClipboard::Clipboard};
    if (clipboard->supportsSelection()) modes.push_back(QClipboard::Selection);
    for (const QClipboard::Mode mode : modes) {
      const QMimeData* mime = clipboard->mimeData(mode);
      ASSERT_NE(mime, nullptr);
      EXPECT_EQ(mime->formats(), (QStringList{"text/plain", "text/plain;charset=utf-8"}));
      EXPECT_EQ(mime->text().toStdString(), c.copied);
    }
  }
  EXPECT_EQ(w.Text(),
            "a\xC2\xA0"
            "b\r\nc\td\xE2\x80\xA8"
            "e #\\# \xF0\x9F\x98\x80\r\n\r\nf");
}

// Under an address-space limit, as `prlimit --as` sets one, copying a text
// whose copy does not fit shows the box, and the window goes on with its
// text as it was.
TEST(QtWindow, ACopyThatDoesNotFitInMemoryShowsTheBoxAndKeepsTheText) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's shadow memory lies beyond any such limit";
#endif
  Window w;
  const std::string line = std::string(63, 'x') + "\r\n";
  std::string text;
  while (text.size() < std::size_t{16} << 20) text += line;
  w.SetText(text);
  w.memo->setFocus();
  w.memo->SelectAll();
  QApplication::processEvents();

  ErrorBoxes boxes;
  {
    // Room for the box, none for the 32 MB that the selection's copy needs.
    AddressSpaceLimit limit(rlim_t{8} << 20);
    ASSERT_TRUE(limit.Set());
    QTest::keyClick(w.memo, Qt::Key_C, Qt::ControlModifier);
    boxes.AwaitOne();
  }

  EXPECT_EQ(boxes.texts, std::vector<std::string>{kOutOfMemory});
  EXPECT_TRUE(w.window->isVisible());
  EXPECT_EQ(w.Text(), text);
  // With the memory back, the same copy goes through.
  QTest::keyClick(w.memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().size(),
            static_cast<qsizetype>(text.size() / line.size() * (line.size() - 1)));
}

TEST(QtWindow, TabAndShiftTabWrapAround) {
  Window w;
  ASSERT_EQ(QApplication::focusWidget(), w.memo);
  const std::vector<const QWidget*> forward = {w.button1, w.button2, w.memo, w.button1};
  for (const QWidget* next : forward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
  const std::vector<const QWidget*> backward = {w.memo, w.button2, w.button1, w.memo};
  for (const QWidget* next : backward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
  EXPECT_EQ(w.Text(), "");  // Tab inserted nothing
}

TEST(QtWindow, CharactersSurviveAWriteAndARead) {
  const std::vector<std::string> texts = {
      "no-break\xC2\xA0space",      // U+00A0
      "line\xE2\x80\xA8separator",  // U+2028 stays inside its line
      "tab\there",
      "Umlaute \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F",
      "\xCE\x9A\xCE\xB5\xCE\xBB\xCF\x84\xCE\xB9\xCE\xBA\xCE\xAC \xD0\x9A\xD0\xB8\xD1\x80",
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",  // right to left
      "\xE6\xBC\xA2\xE5\xAD\x97 \xED\x95\x9C\xEA\xB8\x80",
      "emoji \xF0\x9F\x98\x80 and e\xCC\x81",             // a surrogate pair, a combining mark
      "lone \xED\xA0\x80 lead, lone \xED\xB0\x80 trail",  // lone surrogates
      "[\xEF\xBB\xBF] byte order mark, [\xEF\xBF\xBC] object, [\xE2\x80\x8B] zero width",
      "\x01\x1F\x7F controls",
      "\\#\r\n#\r\n\r\n",
      "ends with a break\r\n",
      "\r\nstarts with one",
  };
  Window w;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    w.SetText(text);
    EXPECT_EQ(w.Text(), text);
  }
  // A long text is decoded a piece at a time: every character survives
  // wherever the pieces end, a surrogate pair in generalized UTF-8 too.
  std::string mixed;
  const std::string kinds[] = {"a",
                               "\xC3\xA4",
                               "\xE2\x82\xAC",
                               "\xF0\x9F\x98\x80",
                               "\xED\xA0\xBD\xED\xB8\x80",
                               "\xED\xB0\x80",
                               "\xFF",
                               "\r\n"};
  for (std::size_t i = 0; mixed.size() < (std::size_t{1} << 20); ++i) {
    mixed += kinds[(i * 7 + i / 13) % std::size(kinds)];
  }
  w.SetText(mixed);
  EXPECT_TRUE(w.memo->Content() == forms::Wtf8ToUtf16(mixed));
}

// A memo made in code, in the free strip between the text area and the
// buttons; the form owns it.
TMemo* AddMemo(TForm1& form, const char* name, int left, int tab_order) {
  auto* memo = new TMemo(&form);
  memo->Name = name;
  memo->Left = left;
  memo->Top = 448;
  memo->Width = 150;
  memo->Height = 40;
  memo->TabOrder = tab_order;
  return memo;
}

TEST(QtWindow, MemoPropertiesSetInCodeChangeWhatTheTextAreaDoes) {
  TMemo* fixed = nullptr;
  TMemo* limited = nullptr;
  Window w(DesignResource(), [&](TForm1& form) {
    fixed = AddMemo(form, "Fixed", 0, 3);
    fixed->WordWrap = false;
    fixed->ReadOnly = true;
    fixed->WantTabs = true;
    fixed->MaxLength = 4;
    limited = AddMemo(form, "Limited", 600, 4);
    limited->WantTabs = true;
    limited->MaxLength = 4;
  });
  auto* fixed_edit = w.window->findChild<TextView*>("Fixed");
  auto* limited_edit = w.window->findChild<TextView*>("Limited");
  ASSERT_NE(fixed_edit, nullptr);
  ASSERT_NE(limited_edit, nullptr);

  // Without word wrap a long line stays one line; the program's writes are
  // not limited by MaxLength.
  std::string line;
  for (int i = 0; i < 60; ++i) line += "wort ";
  fixed->SetText(line);
  w.SetText(line);
  EXPECT_EQ(fixed->Text(), line);
  EXPECT_EQ(fixed_edit->VisibleLineStarts().size(), 1U);
  EXPECT_GT(w.memo->VisibleLineStarts().size(), 1U);

  // Read-only: keys change nothing; WantTabs keeps Tab in the text area.
  fixed_edit->setFocus();
  QTest::keyClicks(fixed_edit, "xy");
  QTest::keyClick(fixed_edit, Qt::Key_Return);
  QTest::keyClick(fixed_edit, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), fixed_edit);
  EXPECT_EQ(fixed->Text(), line);

  // MaxLength 4: typing stops there, a line break counting two; a paste is
  // cut to what fits.
  limited_edit->setFocus();
  QTest::keyClicks(limited_edit, "ab");
  QTest::keyClick(limited_edit, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), limited_edit);
  QTest::keyClicks(limited_edit, "cdef");
  EXPECT_EQ(limited->Text(), "ab\tc");
  QTest::keyClick(limited_edit, Qt::Key_Backspace);
  QTest::keyClick(limited_edit, Qt::Key_Backspace);
  QTest::keyClick(limited_edit, Qt::Key_Return);
  QTest::keyClick(limited_edit, Qt::Key_Return);
  EXPECT_EQ(limited->Text(), "ab\r\n");
  QTest::keyClick(limited_edit, Qt::Key_A, Qt::ControlModifier);
  QApplication::clipboard()->setText(QStringLiteral("123456"));
  ASSERT_EQ(QApplication::clipboard()->text(), "123456");
  QTest::keyClick(limited_edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(limited->Text(), "1234");
}

// The lightest and the darkest grey value of an image.
std::pair<int, int> GreyRange(const QImage& image) {
  int lightest = 0, darkest = 255;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int grey = qGray(image.pixel(x, y));
      lightest = std::max(lightest, grey);
      darkest = std::min(darkest, grey);
    }
  }
  return {lightest, darkest};
}

TEST(QtWindow, TheFormsColorsShowBehindTheControlsAndInTheText) {
  struct Case {
    const char *color, *font_color;
    QPalette::ColorRole background, text;
  };
  const std::vector<Case> cases = {
      {"clBtnFace", "clWindowText", QPalette::Window, QPalette::Text},  // as designed
      {"clWindowText", "clBtnFace", QPalette::Text, QPalette::Window},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.color) + " and " + c.font_color);
    std::string resource = DesignResource();
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"Color = clBtnFace", c.color},
          {"Font.Color = clWindowText", c.font_color}}) {
      const std::size_t at = resource.find(from);
      ASSERT_NE(at, std::string::npos);
      resource.replace(at, from.size(), from.substr(0, from.find('=') + 2) + to);
    }
    Window w(resource);
    w.SetText("MMMM MMMM");
    w.button1->setFocus();  // no caret in the text area
    QApplication::processEvents();
    const QColor background = QApplication::palette().color(c.background);
    const QColor text = QApplication::palette().color(c.text);
    const QColor base = QApplication::palette().color(QPalette::Base);
    // Between the text area and the buttons.
    const QImage window = w.window->grab().toImage();
    EXPECT_EQ(window.pixelColor(w.memo->geometry().left() + 100, w.memo->geometry().bottom() + 20),
              background);
    // The text's pixels run from the text area's background to the font's colour.
    const QImage memo = w.memo->viewport()->grab(QRect(0, 0, 200, 30)).toImage();
    const auto [lightest, darkest] = GreyRange(memo);
    EXPECT_EQ(lightest, std::max(qGray(base.rgb()), qGray(text.rgb())));
    EXPECT_LE(std::abs(darkest - std::min(qGray(base.rgb()), qGray(text.rgb()))), 16);
  }
}

// A word longer than a line wraps inside itself, and the text stays as written.
TEST(QtWindow, AVeryLongWordWraps) {
  Window w;
  const std::string word(100000, 'x');
  w.SetText("a " + word + " b");
  EXPECT_EQ(w.Text(), "a " + word + " b");
  const std::vector<qsizetype> lines = w.memo->VisibleLineStarts();
  ASSERT_GT(lines.size(), 3U);
  EXPECT_EQ(lines[1], 2);  // the word starts a line of its own
  EXPECT_GT(lines[2], 2);
}

// Every line break stays what it is, and each shows as one; other
// characters that Qt's documents take for breaks are ordinary ones.
TEST(QtWindow, LineBreaksStayAsWritten) {
  struct Case {
    std::string written;
    std::size_t lines;
  };
  const std::vector<Case> cases = {
      {"a\rz", 2},           {"a\nz", 2},           {"a\n\rz", 3},
      {"a\r\r\nz", 3},       {"a\xE2\x80\xA9z", 2},  // U+2029 paragraph separator
      {"a\xE2\x80\xA8z", 2},                         // U+2028 line separator
      {"a\xEF\xB7\x90z", 1},                         // U+FDD0
      {"a\xEF\xB7\x91z", 1},                         // U+FDD1
  };
  Window w;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    w.SetText(c.written);
    EXPECT_EQ(w.memo->VisibleLineStarts().size(), c.lines);
    EXPECT_EQ(w.Text(), c.written);
  }
}

// One press of a command is one undo step, both passes of the first together.
TEST(QtWindow, OneUndoStepPerCommand) {
  Window w;
  w.memo->setFocus();
  QTest::keyClicks(w.memo, "a#b");
  QTest::keyClick(w.memo, Qt::Key_Return);
  QTest::keyClicks(w.memo, "c");
  PressButton(w.button1, Press::Click);
  ASSERT_EQ(w.Text(), "a\\#b#c");
  EXPECT_EQ(w.memo->Selection(), (TextSelection{0, 0}));  // a write goes to the start
  PressButton(w.button1, Press::Click);                   // refused: no step
  ASSERT_EQ(w.Text(), "a\\#b#c");
  PressButton(w.button2, Press::Click);
  ASSERT_EQ(w.Text(), "a#b\r\nc");
  w.memo->setFocus();
  const std::vector<std::string> undone = {"a\\#b#c", "a#b\r\nc", "a#b\r\n", "a#b"};
  for (const std::string& expected : undone) {
    QTest::keyClick(w.memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.Text(), expected);
  }
  QTest::keyClick(w.memo, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(w.Text(), "a#b\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  Application->Initialize();
  Application->Title = "Kelto Textkonverter";
  const int result = RUN_ALL_TESTS();
  Application->Finalize();
  return result;
}
