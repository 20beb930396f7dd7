// The program's start-up as it is: it opens the window from the embedded
// form resource and, once the window is closed, returns 0. Arguments other
// than --help and --version change nothing.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

int KeltoMain(int argc, char** argv);

namespace {

// Watches for the main window to be shown, then closes it as the user would.
class Closer final : public QObject {
 public:
  QString title;
  bool shown = false;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (event->type() == QEvent::Show && widget != nullptr && widget->objectName() == "Form1") {
      title = widget->windowTitle();
      shown = true;
      QMetaObject::invokeMethod(widget, "close", Qt::QueuedConnection);
    }
    return false;
  }
};

Closer closer;

// Runs when the program creates its QApplication.
void WatchForTheWindow() { qApp->installEventFilter(&closer); }

TEST(QtStartup, ShowsTheWindowAndEndsWithZeroWhenItIsClosed) {
  qAddPreRoutine(WatchForTheWindow);
  std::string program = "kelto-textkonverter", option = "--hilfe", file = "brief.txt";
  std::array<char*, 4> argv{program.data(), option.data(), file.data(), nullptr};
  EXPECT_EQ(KeltoMain(3, argv.data()), 0);
  EXPECT_TRUE(closer.shown);
  EXPECT_EQ(closer.title, "Kelto Textkonverter");
}

}  // namespace
