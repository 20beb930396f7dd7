// The program's start-up as it is: it opens the window from the embedded
// form resource and, once the window is closed, returns 0.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

int KeltoMain();

namespace {

QString seen_title;
bool seen_visible = false;

// Runs inside the program's QApplication, before its loop starts.
void CloseTheWindowSoon() {
  QTimer::singleShot(0, [] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != "Form1") continue;
      seen_title = top->windowTitle();
      seen_visible = top->isVisible();
      top->close();
    }
  });
}
Q_COREAPP_STARTUP_FUNCTION(CloseTheWindowSoon)

TEST(QtStartup, ShowsTheWindowAndEndsWithZeroWhenItIsClosed) {
  EXPECT_EQ(KeltoMain(), 0);
  EXPECT_EQ(seen_title, "Kelto Textkonverter");
  EXPECT_TRUE(seen_visible);
}

}  // namespace
