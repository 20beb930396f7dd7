// Another program on the same X display, for the X11 test: a drop target that
// reports what it received, or a drag source that offers a text.
//
//   x11_peer drop X Y move|copy   a window at X, Y that takes one drop with that
//                                 action and prints each format with its bytes
//   x11_peer drag X Y HEX         a window at X, Y that drags the UTF-8 text HEX
//                                 when pressed and prints the action done
//   x11_peer hold X Y SECONDS     owns the clipboard with a text whose formats
//                                 it names at once but whose bytes it sends
//                                 only SECONDS later
//
// It prints "ready" once its window is shown and "done" after one drop or drag;
// a drop target then ends.

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>
#include <cstdio>

namespace {

void Print(const QByteArray& line) {
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class Peer final : public QWidget {
 public:
  Peer(bool drop, Qt::DropAction action, QByteArray text)
      : action_(action), text_(std::move(text)) {
    setAcceptDrops(drop);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!shown_) Print("ready");
    shown_ = true;
  }

  void dragEnterEvent(QDragEnterEvent* event) override { Take(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { Take(event); }
  void dropEvent(QDropEvent* event) override {
    Take(event);
    const QMimeData* mime = event->mimeData();
    for (const QString& format : mime->formats()) {
      Print(format.toUtf8() + ' ' + mime->data(format).toHex());
    }
    Print("done");
    QApplication::quit();
  }

  void mousePressEvent(QMouseEvent*) override {
    if (acceptDrops()) return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setText(QString::fromUtf8(text_));
    drag->setMimeData(mime);
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // The drop's target asks for the text after this: the program stays.
    Print(done == Qt::MoveAction ? "move" : done == Qt::CopyAction ? "copy" : "none");
    Print("done");
  }

 private:
  void Take(QDropEvent* event) {
    event->setDropAction(action_);
    event->accept();
  }

  Qt::DropAction action_;
  QByteArray text_;
  bool shown_ = false;
};

// A text whose program is too busy to send it.
class SlowMime final : public QMimeData {
 public:
  explicit SlowMime(int seconds) : seconds_(seconds) {}
  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& format) const override { return format == u"text/plain"; }

 protected:
  QVariant retrieveData(const QString&, QMetaType) const override {
    QThread::sleep(static_cast<unsigned long>(seconds_));
    return QStringLiteral("late");
  }

 private:
  int seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 5) return 2;
  const QByteArray mode = argv[1];
  const QByteArray last = argv[4];
  if (mode == "hold") {
    QGuiApplication::clipboard()->setMimeData(new SlowMime(QByteArray(argv[4]).toInt()));
    Print("ready");
    return QApplication::exec();
  }
  const bool drop = mode == "drop";
  Peer peer(drop, last == "move" ? Qt::MoveAction : Qt::CopyAction,
            drop ? QByteArray() : QByteArray::fromHex(last));
  peer.setWindowFlag(Qt::FramelessWindowHint);
  peer.setGeometry(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt(), 200, 200);
  peer.show();
  return QApplication::exec();
}
