// Loaded into an installed window program with LD_PRELOAD, so that the
// program is tested as it is, without a seam of its own. When the program's
// first window has been shown and exposed, the probe writes what it shows to
// $KELTO_PROBE_DIR/window.txt, a screenshot to $KELTO_PROBE_DIR/window.png,
// and closes the window as the user would.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

QString ProbeDir() { return qEnvironmentVariable("KELTO_PROBE_DIR"); }

// Scroll areas that take text from input methods: the text areas, not the
// window's own scrolled client area.
qsizetype TextAreas(const QWidget& window) {
  const QList<QAbstractScrollArea*> areas = window.findChildren<QAbstractScrollArea*>();
  return std::count_if(areas.cbegin(), areas.cend(), [](const QAbstractScrollArea* area) {
    return area->testAttribute(Qt::WA_InputMethodEnabled);
  });
}

void Report(QWidget& window) {
  const QString dir = ProbeDir();
  QFile file(dir + QStringLiteral("/window.txt"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  QTextStream out(&file);
  const QWindow* handle = window.windowHandle();
  out << "class=" << window.metaObject()->className() << '\n'
      << "title=" << window.windowTitle() << '\n'
      << "visible=" << (window.isVisible() ? 1 : 0) << '\n'
      << "exposed=" << (handle != nullptr && handle->isExposed() ? 1 : 0) << '\n'
      << "size=" << window.width() << 'x' << window.height() << '\n'
      << "text_areas=" << TextAreas(window) << '\n';
  for (const QPushButton* button : window.findChildren<QPushButton*>()) {
    out << "button=" << button->text() << '\n';
  }
  window.grab().save(dir + QStringLiteral("/window.png"));
}

// Watches for the first window to be shown, waits for it to be exposed (at
// most 5 s), then reports and closes it.
class WindowProbe final : public QObject {
 public:
  explicit WindowProbe(QObject* parent) : QObject(parent) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, &WindowProbe::Poll);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!seen_ && event->type() == QEvent::Show && widget != nullptr && widget->isWindow()) {
      seen_ = true;
      window_ = widget;
      timer_.start();
    }
    return false;
  }

 private:
  void Poll() {
    const QWindow* handle = window_.isNull() ? nullptr : window_->windowHandle();
    const bool exposed = handle != nullptr && handle->isExposed();
    if (!window_.isNull() && !exposed && --tries_left_ > 0) return;
    timer_.stop();
    if (window_.isNull()) return;
    Report(*window_);
    window_->close();
  }

  QTimer timer_;
  QPointer<QWidget> window_;
  int tries_left_ = 250;
  bool seen_ = false;
};

// Runs when the program creates its QApplication.
void InstallProbe() { qApp->installEventFilter(new WindowProbe(qApp)); }

// Runs when the library is loaded, before the program's main().
[[gnu::constructor]] void RegisterProbe() { qAddPreRoutine(InstallProbe); }

}  // namespace
