// The text view under an address-space limit: showing, scrolling and typing
// in a long text need no memory in proportion to it, and an edit that needs
// more than there is fails with std::bad_alloc and leaves the text as it was.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <new>

#include "TextView.h"
#include "address_space_limit.h"

namespace {

using TextSelection = textedit::Selection;
using textedit::qt::TextView;

constexpr rlim_t kMiB = rlim_t{1024} * 1024;

TEST(TextViewMemory, ALongLineWorksInLittleMemoryAndAFailedEditChangesNothing) {
  TextView view;
  view.resize(785, 441);
  view.show();
  view.activateWindow();
  view.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  // 16 Mi UTF-16 units of Kelto-Text: one line.
  QString line;
  line.reserve(qsizetype{16} * 1024 * 1024);
  for (int i = 0; line.size() < qsizetype{16} * 1024 * 1024 - 64; ++i) {
    line += QStringLiteral("Zeile %1 mit \\# Zeichen#").arg(i);
  }
  view.SetText(line);
  line.clear();
  line.squeeze();
  // More than the limit leaves: 48 Mi units, which a paste makes CR LF.
  QString huge(qsizetype{48} * 1024 * 1024, u'\n');
  QGuiApplication::clipboard()->setText(huge);
  huge.clear();
  // Copies, not shares: a share would make the view's next edit copy its text.
  const QString before(view.Text().constData(), view.Text().size());
  {
    const AddressSpaceLimit limit(64 * kMiB);
    ASSERT_TRUE(limit.Set());
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_X);
    view.verticalScrollBar()->setSliderPosition(view.verticalScrollBar()->maximum() / 2);
    view.SetSelection(before.size() / 2, before.size() / 2);
    QTest::keyClick(&view, Qt::Key_Y);
    QTest::keyClick(&view, Qt::Key_PageDown);
    view.repaint();
    EXPECT_EQ(view.Text().size(), before.size() + 2);

    const std::size_t edited = qHash(view.Text());
    const qsizetype size = view.Text().size();
    const TextSelection selection = view.Selection();
    EXPECT_THROW(view.Paste(), std::bad_alloc);
    EXPECT_EQ(view.Text().size(), size);
    EXPECT_EQ(qHash(view.Text()), edited);
    EXPECT_EQ(view.Selection(), selection);
    view.repaint();
    // The view goes on.
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  }
  EXPECT_EQ(view.Text(), before);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
