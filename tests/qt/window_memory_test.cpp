// The window under an address-space limit: a command on a text too large to
// convert within it ends in the error box, the text area keeps its text, and
// the program goes on.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#include "Backend.h"
#include "FormReader.h"
#include "TextView_qt.h"
#include "Unit1.h"

namespace {

rlim_t AddressSpaceInUse() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> lines = status.readAll().split('\n');
  const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                 [](const QByteArray& l) { return l.startsWith("VmSize:"); });
  if (line == lines.cend()) return 0;
  return line->mid(7).trimmed().split(' ').front().toULong() * 1024;
}

TEST(QtWindowMemory, ACommandBeyondTheMemoryShowsTheErrorAndKeepsTheText) {
  auto form = std::make_unique<TForm1>(Application);
  forms::ReadForm(*form, Application->Platform().FormResource("TFORM1"));
  form->CreateHandle();
  form->Show();
  QWidget* window = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == "Form1" && top->isVisible()) window = top;
  }
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* view = window->findChild<forms::backend::TextView*>("Memo1");
  ASSERT_NE(view, nullptr);
  // 16 MiB of lines with a "#" in every other character: escaping makes it
  // half as long again, and each pass holds it in UTF-8 and in UTF-16.
  std::string text;
  text.reserve(std::size_t{16} << 20);
  while (text.size() < (std::size_t{16} << 20)) text += "a#b#c#d#e#f#g#h#i#j#k#l#m#n#o#\r\n";
  form->Memo1->SetText(text);
  const std::size_t size = text.size();
  text = std::string();

  struct Seen {
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
  } seen;
  QTimer dismiss;
  QObject::connect(&dismiss, &QTimer::timeout, [&seen] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen = {true, box->icon(), box->windowTitle()};
      box->button(QMessageBox::Ok)->click();
    }
  });
  rlimit saved{};
  getrlimit(RLIMIT_AS, &saved);
  rlimit limit = saved;
  limit.rlim_cur = AddressSpaceInUse() + (rlim_t{64} << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  dismiss.start(10);
  QTest::mouseClick(window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
  dismiss.stop();
  setrlimit(RLIMIT_AS, &saved);
  // The text area holds what it held, and the program goes on.
  const auto after = static_cast<std::size_t>(view->Text().size());
  view->setFocus();
  QTest::keyClick(view, Qt::Key_X);

  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.title, "Kelto Textkonverter");
  EXPECT_EQ(after, size);
  EXPECT_EQ(view->Text().size(), size + 1);
  EXPECT_EQ(view->Text().left(4), "xa#b");
  form.reset();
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
