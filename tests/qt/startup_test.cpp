// The program's start-up as it is: it opens the window from the embedded
// form resource and, once the window is closed, returns 0.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

int KeltoMain();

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
  EXPECT_EQ(KeltoMain(), 0);
  EXPECT_TRUE(closer.shown);
  EXPECT_EQ(closer.title, "Kelto Textkonverter");
}

}  // namespace
