// The window under an address-space limit: a command on a text too large to
// convert within it, typing, composing or pasting into a text too large to
// grow within it, or another program's request for a copied text too large
// to encode within it, ends in the error box, the text area keeps its text,
// and the program goes on.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Backend.h"
#include "FormReader.h"
#include "TextView.h"
#include "Unit1.h"
#include "address_space_limit.h"

namespace {

struct OpenWindow {
  std::unique_ptr<TForm1> form;
  QWidget* window = nullptr;
  textedit::qt::TextView* view = nullptr;
};

OpenWindow Open() {
  OpenWindow open;
  open.form = std::make_unique<TForm1>(Application);
  forms::ReadForm(*open.form, Application->Platform().FormResource("TFORM1"));
  open.form->CreateHandle();
  open.form->Show();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == "Form1" && top->isVisible()) open.window = top;
  }
  if (open.window == nullptr || !QTest::qWaitForWindowActive(open.window)) return open;
  open.view = open.window->findChild<textedit::qt::TextView*>("Memo1");
  return open;
}

// Clicks the error box away when it shows, and notes what it showed.
struct BoxWatch {
  BoxWatch() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = true;
        icon = box->icon();
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer.start(10);
  }
  QTimer timer;
  bool shown = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
};

const QString kOutOfMemory = QString::fromUtf8(
    "Nicht gen\xC3\xBCgend Arbeitsspeicher, um den Vorgang abzuschlie\xC3\x9F"
    "en.");

TEST(QtWindowMemory, AnotherProgramAskingForATextTooLargeGetsNothingAndTheBoxShows) {
  OpenWindow open = Open();
  ASSERT_NE(open.view, nullptr);
  // 8 M letters that take two bytes each in UTF-8.
  const QString text(8 << 20, QChar(0xE4));
  open.view->SetText(text);
  open.view->setFocus();
  QTest::keyClick(open.view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(open.view, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  ASSERT_NE(copied, nullptr);

  // What the platform's clipboard does for another program: the text as UTF-8.
  QByteArray refused;
  {
    AddressSpaceLimit limit(rlim_t{4} << 20);
    ASSERT_TRUE(limit.Set());
    refused = copied->data("text/plain");
  }
  BoxWatch box;
  QTest::qWait(100);

  EXPECT_TRUE(refused.isEmpty());
  EXPECT_TRUE(box.shown);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(open.view->Text(), text);
  // With the memory there, the same request gets the text.
  EXPECT_EQ(copied->data("text/plain"), text.toUtf8());
}

TEST(QtWindowMemory, ACommandBeyondTheMemoryShowsTheErrorAndKeepsTheText) {
  OpenWindow open = Open();
  ASSERT_NE(open.view, nullptr);
  // 16 MiB of lines with a "#" in every other character: escaping makes it
  // half as long again, and each pass holds it in UTF-8 and in UTF-16.
  std::string text;
  text.reserve(std::size_t{16} << 20);
  while (text.size() < (std::size_t{16} << 20)) text += "a#b#c#d#e#f#g#h#i#j#k#l#m#n#o#\r\n";
  open.form->Memo1->SetText(text);
  const std::size_t size = text.size();
  text.clear();
  text.shrink_to_fit();  // the memory goes back before the limit is set

  std::size_t after = 0;
  {
    BoxWatch box;
    {
      AddressSpaceLimit limit(rlim_t{64} << 20);
      ASSERT_TRUE(limit.Set());
      QTest::mouseClick(open.window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    }
    box.timer.stop();
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, "Kelto Textkonverter");
    after = static_cast<std::size_t>(open.view->Text().size());
  }
  // The text area holds what it held, and the program goes on.
  open.view->setFocus();
  QTest::keyClick(open.view, Qt::Key_X);

  EXPECT_EQ(after, size);
  EXPECT_EQ(open.view->Text().size(), size + 1);
  EXPECT_EQ(open.view->Text().left(4), "xa#b");
}

// An edit in the text area needs room for the text it grows; the text view
// catches the error in its own handler, keeps the text whole and goes on.
TEST(QtWindowMemory, TypingComposingOrPastingBeyondTheMemoryKeepsTheText) {
  OpenWindow open = Open();
  ASSERT_NE(open.view, nullptr);
  textedit::qt::TextView* view = open.view;
  struct Case {
    const char* name;
    std::function<void()> edit;
  };
  const std::vector<Case> cases = {
      {"a typed key", [view] { QTest::keyClick(view, Qt::Key_X); }},
      {"Enter", [view] { QTest::keyClick(view, Qt::Key_Return); }},
      {"an input method's commit",
       [view] {
         QInputMethodEvent commit;
         commit.setCommitString(QStringLiteral("\u6F22"));
         QApplication::sendEvent(view, &commit);
       }},
      {"Ctrl+V", [view] { QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier); }},
      {"a screen reader's insertion",
       [view] {
         QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
         ASSERT_NE(accessible, nullptr);
         const auto caret = static_cast<int>(view->Selection().Caret);
         accessible->editableTextInterface()->insertText(caret, QStringLiteral("x"));
       }},
  };
  // 24 Mi units of Kelto-Text in one line: 48 MiB, which an edit copies
  // into a larger block once the room that the write left behind the text
  // is taken up.
  QString line;
  line.reserve(qsizetype{24} << 20);
  for (int i = 0; line.size() < (qsizetype{24} << 20) - 64; ++i) {
    line += QStringLiteral("Zeile %1 mit \\# Zeichen#").arg(i);
  }
  const QString room(textedit::TextBuffer::kWriteRoom, u'y');
  const qsizetype size = room.size() + line.size();
  const std::size_t hash = qHash(room + line);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->SetText(line);
    view->ReplaceRange(0, 0, room);
    ASSERT_EQ(view->Text().size(), size);
    view->setFocus();
    view->SetSelection(size / 2, size / 2);
    QGuiApplication::clipboard()->setText(QStringLiteral("eingef\u00FCgt\n"));
    BoxWatch box;
    {
      const AddressSpaceLimit limit(rlim_t{32} << 20);
      ASSERT_TRUE(limit.Set());
      c.edit();
      view->repaint();
    }
    QTest::qWait(100);
    box.timer.stop();
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(box.title, "Kelto Textkonverter");
    EXPECT_EQ(box.text, kOutOfMemory);
    EXPECT_EQ(view->Text().size(), size);
    EXPECT_EQ(qHash(view->Text()), hash);
    EXPECT_EQ(view->Selection(), (textedit::Selection{size / 2, size / 2}));
    // With the memory there, the same edit goes through.
    c.edit();
    EXPECT_GT(view->Text().size(), size);
  }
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
