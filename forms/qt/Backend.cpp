// The Qt 6 Widgets back end.

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "Backend.h"
#include "Forms.h"
#include "Parallel.h"
#include "ReportError.h"
#include "StdCtrls.h"
#include "TextView.h"
#include "Wtf8.h"

namespace forms::backend {
namespace {

using textedit::qt::TextView;

QString ToQString(std::string_view utf8) {
  // Decoded in place: never more units than bytes.
  QString text(static_cast<qsizetype>(utf8.size()), Qt::Uninitialized);
  const std::size_t units = WriteUtf16(utf8, reinterpret_cast<char16_t*>(text.data()));
  text.truncate(static_cast<qsizetype>(units));
  // Mostly non-ASCII text leaves much of the room unused.
  if (text.capacity() - text.size() > text.size() / 8) text.squeeze();
  return text;
}

// "MS Sans Serif" is rarely installed; Liberation Sans is the metric-compatible
// stand-in that the set-up installs.
QString FontFamily(const std::string& name) {
  QString wanted = QString::fromStdString(name);
  if (QFontDatabase::hasFamily(wanted)) return wanted;
  for (const char* substitute : {"Liberation Sans", "Arimo", "Arial", "DejaVu Sans"}) {
    if (QFontDatabase::hasFamily(QString::fromLatin1(substitute))) {
      return QString::fromLatin1(substitute);
    }
  }
  return QFont().family();
}

QFont ToQFont(const TFont& font) {
  QFont q(FontFamily(font.Name));
  // A negative height is the character height without internal leading,
  // which is Qt's pixel size; a positive one (cell height) is taken as it is.
  q.setPixelSize(std::max(1, std::abs(font.Height)));
  return q;
}

// The toolkit's colour of each system colour's role: the face of windows
// and buttons, the background and the text of text areas.
QColor ToQColor(TColor color) {
  const QPalette palette = QApplication::palette();
  switch (color) {
    case TColor::clBtnFace:
      return palette.color(QPalette::Window);
    case TColor::clWindow:
      return palette.color(QPalette::Base);
    case TColor::clWindowText:
      return palette.color(QPalette::Text);
  }
  return {};
}

// Every event that the loop dispatches passes here, so that an exception
// raised while one is handled (painting, layout, input) reaches the default
// handler, and the loop goes on. Qt's own code is built without exception
// handling, so an error that passes through it may leave some of its memory
// behind; code of ours that Qt calls catches its errors and hands them to
// Report instead.
class KeltoApplication final : public QApplication {
 public:
  KeltoApplication(int& argc, char** argv) : QApplication(argc, argv) {
    textedit::qt::SetErrorReporter(&KeltoApplication::Report);
    show_pending_.setSingleShot(true);
    show_pending_.setInterval(0);
    connect(&show_pending_, &QTimer::timeout, this, [this] { ShowPending(); });
  }
  ~KeltoApplication() override { textedit::qt::SetErrorReporter(nullptr); }
  KeltoApplication(const KeltoApplication&) = delete;
  KeltoApplication& operator=(const KeltoApplication&) = delete;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      Report(std::current_exception());
      return true;
    }
  }

  // The box is shown once the event's handling has unwound: a modal loop
  // in the middle of a paint or a layout would run into it again. While one
  // box waits or shows, further errors are not queued, so that a fault that
  // recurs with every repaint does not open box after box.
  static void Report(std::exception_ptr error) noexcept {
    auto* self = static_cast<KeltoApplication*>(instance());
    if (self->pending_ != nullptr) return;
    self->pending_ = std::move(error);
    try {
      self->show_pending_.start();
    } catch (...) {
      self->pending_ = nullptr;  // short of memory even for that: the loop goes on
    }
  }

 private:
  void ShowPending() {
    try {
      try {
        std::rethrow_exception(pending_);
      } catch (const textedit::qt::UserError& error) {
        // The text area's message for the user, shown as it is.
        throw Exception(error.what());
      }
    } catch (...) {
      Application->HandleException();
    }
    pending_ = nullptr;
  }

  std::exception_ptr pending_;
  QTimer show_pending_;
};

// How many bytes of UTF-8 are decoded at a time.
constexpr std::size_t kDecodePiece = 16384;

// Where the piece of Utf8 from From ends: at most kDecodePiece bytes on, at
// the start of a character that is not the second half of a surrogate pair
// (which Wtf8.h joins to the first).
std::size_t PieceEnd(std::string_view utf8, std::size_t from) {
  const std::size_t end = std::min(utf8.size(), from + kDecodePiece);
  if (end == utf8.size()) return end;
  const auto byte = [utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  for (std::size_t cut = end; cut > from + 4; --cut) {
    const bool starts = byte(cut) < 0x80 || byte(cut) >= 0xC0;
    const bool trail_surrogate =
        byte(cut) == 0xED && cut + 1 < utf8.size() && (byte(cut + 1) & 0xF0) == 0xB0;
    if (starts && !trail_surrogate) return cut;
  }
  return end;  // bytes that start no character: each decodes alone
}

// The text area is the editor's Qt view (textedit/qt/TextView.h).
class QtMemoPeer final : public MemoPeer {
 public:
  QtMemoPeer(const TMemo& memo, QWidget* parent, const Bounds& where) {
    auto* view = new TextView(parent);
    view_ = view;
    view->setObjectName(QString::fromStdString(memo.Name));
    view->setGeometry(where.Left, where.Top, where.Width, where.Height);
    view->SetWordWrap(memo.WordWrap);
    view->SetWantTabs(memo.WantTabs);
    view->SetReadOnly(memo.ReadOnly);
    view->SetMaxLength(memo.MaxLength);
    const bool vertical =
        memo.ScrollBars == TScrollStyle::ssVertical || memo.ScrollBars == TScrollStyle::ssBoth;
    const bool horizontal =
        memo.ScrollBars == TScrollStyle::ssHorizontal || memo.ScrollBars == TScrollStyle::ssBoth;
    view->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(horizontal && !memo.WordWrap ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAlwaysOff);
    view->show();
  }
  ~QtMemoPeer() override { delete view_.data(); }

  void SetFocus() override { view_->setFocus(Qt::OtherFocusReason); }
  QWidget* Widget() const { return view_.data(); }

  std::string Text() const override {
    const TextView* view = view_.data();
    if (view == nullptr) return {};
    return Utf16ToWtf8(view->Content());
  }

  bool Holds(std::string_view utf8) const override {
    const TextView* view = view_.data();
    return view == nullptr || DecodesTo(utf8, view->Content());
  }

  void ReplaceText(std::string_view utf8) override {
    TextView* view = view_.data();
    if (view == nullptr) return;
    // Decoded a piece at a time into a string with room behind the text for
    // the edits to come (never more units than bytes), so that each unit is
    // written once.
    constexpr auto room = static_cast<std::size_t>(textedit::TextBuffer::kWriteRoom);
    std::u16string storage;
    storage.reserve(utf8.size() + room);
    textedit::PlaceLargeBlock(storage.data(), utf8.size() * sizeof(char16_t));
    std::array<char16_t, kDecodePiece> piece{};
    for (std::size_t from = 0; from < utf8.size();) {
      const std::size_t to = PieceEnd(utf8, from);
      storage.append(piece.data(), WriteUtf16(utf8.substr(from, to - from), piece.data()));
      from = to;
    }
    const std::size_t units = storage.size();
    // Mostly non-ASCII text leaves much of the room unused.
    const std::size_t fitting = units + room;
    if (storage.capacity() > fitting + units / 8) {
      std::u16string fitted;
      fitted.reserve(fitting);
      textedit::PlaceLargeBlock(fitted.data(), units * sizeof(char16_t));
      fitted.append(storage);
      storage.swap(fitted);
    }
    view->SetText(std::move(storage), static_cast<std::ptrdiff_t>(units));
  }
  void BeginCommand() override {
    if (TextView* view = view_.data()) view->BeginCommand();
  }
  void EndCommand() override {
    if (TextView* view = view_.data()) view->EndCommand();
  }

 private:
  QPointer<TextView> view_;
};

// Enter presses a focused button as Space does; Qt leaves it to default
// buttons, which these are not.
class PushButton final : public QPushButton {
 public:
  explicit PushButton(QWidget* parent) : QPushButton(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
      if (!event->isAutoRepeat()) click();
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

class QtButtonPeer final : public ButtonPeer {
 public:
  QtButtonPeer(TButton& button, QWidget* parent, const Bounds& where)
      : push_(new PushButton(parent)) {
    push_->setObjectName(QString::fromStdString(button.Name));
    push_->setGeometry(where.Left, where.Top, where.Width, where.Height);
    push_->setText(QString::fromStdString(button.Caption));
    push_->setAutoDefault(false);
    push_->setDefault(false);
    QObject::connect(push_, &QPushButton::clicked, push_,
                     [&button] { Application->Dispatch([&button] { button.Click(); }); });
    push_->show();
  }
  ~QtButtonPeer() override { delete push_.data(); }

  void SetFocus() override { push_->setFocus(Qt::OtherFocusReason); }
  QWidget* Widget() const { return push_.data(); }

 private:
  QPointer<PushButton> push_;
};

class FormWindow final : public QWidget {
 public:
  FormWindow(TForm& form, FormLayout layout) : form_(form), layout_(std::move(layout)) {
    ApplyColors();
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowActivate:
        form_.NativeActivated();
        break;
      case QEvent::ApplicationPaletteChange: {
        const bool handled = QWidget::event(event);
        ApplyColors();
        return handled;
      }
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
        FitFrame();
        break;
      default:
        break;
    }
    return QWidget::event(event);
  }
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    form_.NativeClosed();
  }

 private:
  // Once the window manager's frame is known: the outer size as designed,
  // unless the frame is wider than the designed one, which would leave less
  // than the designed client area.
  void FitFrame() {
    if (fitted_ || !isVisible() || isMaximized() || isMinimized()) return;
    const QSize frame = frameGeometry().size() - size();
    if (frame.isEmpty()) return;
    fitted_ = true;
    resize(std::max(layout_.MinClientWidth, layout_.Window.Width - frame.width()),
           std::max(layout_.MinClientHeight, layout_.Window.Height - frame.height()));
  }

  // The form's colour behind the controls, the font's colour for the text
  // in the text area; the children take the window's palette.
  void ApplyColors() {
    QPalette colors = palette();
    colors.setColor(QPalette::Window, ToQColor(layout_.Color));
    colors.setColor(QPalette::Text, ToQColor(layout_.Font.Color));
    setPalette(colors);
  }

  TForm& form_;
  FormLayout layout_;
  bool fitted_ = false;
};

class QtFormPeer final : public FormPeer {
 public:
  QtFormPeer(TForm& form, const FormLayout& layout)
      : window_(new FormWindow(form, layout)),
        scroll_(new QScrollArea(window_)),
        canvas_(new QWidget) {
    window_->setObjectName(QString::fromStdString(form.Name));
    window_->setWindowTitle(QString::fromStdString(form.Caption));
    window_->setFont(ToQFont(layout.Font));
    auto* box = new QHBoxLayout(window_);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    canvas_->setObjectName(QStringLiteral("client"));
    scroll_->setWidget(canvas_);
    window_->setMinimumSize(0, 0);
    window_->move(layout.Window.Left, layout.Window.Top);
    window_->resize(layout.MinClientWidth, layout.MinClientHeight);
  }
  ~QtFormPeer() override { delete window_.data(); }

  std::unique_ptr<MemoPeer> CreateMemo(TMemo& memo, const Bounds& where) override {
    auto peer = std::make_unique<QtMemoPeer>(memo, canvas_, where);
    AppendToTabOrder(peer->Widget());
    return peer;
  }
  std::unique_ptr<ButtonPeer> CreateButton(TButton& button, const Bounds& where) override {
    auto peer = std::make_unique<QtButtonPeer>(button, canvas_, where);
    AppendToTabOrder(peer->Widget());
    return peer;
  }
  void SetScrollRange(int width, int height) override { canvas_->setFixedSize(width, height); }
  // Qt has no start-up request for a maximized or minimized window.
  void Show() override {
    window_->show();
    window_->activateWindow();
  }
  void SetFocus() override { window_->activateWindow(); }

 private:
  void AppendToTabOrder(QWidget* widget) {
    if (last_in_tab_order_ != nullptr) QWidget::setTabOrder(last_in_tab_order_, widget);
    last_in_tab_order_ = widget;
  }

  QPointer<FormWindow> window_;
  QScrollArea* scroll_;
  QWidget* canvas_;
  QPointer<QWidget> last_in_tab_order_;
};

class QtPlatform final : public Platform {
 public:
  QtPlatform() {
    // The program takes no arguments of its own; Qt gets a fixed one. Its
    // name, the application's name and the desktop file's name are the id
    // of the desktop entry, which X11 desktops find in the window's WM_CLASS
    // (instance and class) and Wayland compositors as its app id; people
    // see the display name.
    static int argc = 1;
    static char name[] = "de.kelto.textkonverter";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<KeltoApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("de.kelto.textkonverter"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kelto Textkonverter"));
    QApplication::setDesktopFileName(QStringLiteral("de.kelto.textkonverter"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kelto/icon/kelto-textkonverter.png")));
    // The program speaks German only, so the toolkit's own texts (context
    // menus, scroll bar menus, dialog buttons) are German whatever the
    // user's locale. Without the translation files they stay English.
    if (translator_.load(QStringLiteral("qtbase_de"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QApplication::installTranslator(&translator_);
    }
  }

  std::string FormResource(const std::string& name) override {
    QFile file(QStringLiteral(":/kelto/forms/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) {
      throw Exception("Dem Programm fehlt die Formularressource \"" + name + "\".");
    }
    return file.readAll().toStdString();
  }

  int ScreenPixelsPerInch() override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? 96 : static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
  }

  int TextHeight(const TFont& font) override {
    return QFontMetrics(ToQFont(font)).boundingRect(QStringLiteral("0")).height();
  }

  std::unique_ptr<FormPeer> CreateForm(TForm& form, const FormLayout& layout) override {
    return std::make_unique<QtFormPeer>(form, layout);
  }

  void Run() override { QApplication::exec(); }
  void Terminate() override { QApplication::quit(); }
  void ProcessMessages() override { QApplication::processEvents(); }

  void ShowError(const std::string& caption, const std::string& text) override {
    QMessageBox box(QMessageBox::Critical, ToQString(caption), ToQString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  }

 private:
  std::unique_ptr<QApplication> app_;
  QTranslator translator_;
};

}  // namespace

std::unique_ptr<Platform> CreatePlatform() { return std::make_unique<QtPlatform>(); }

}  // namespace forms::backend
