#include "Mime.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStringDecoder>
#include <algorithm>
#include <exception>
#include <optional>

#include "Parallel.h"
#include "ReportError.h"
#include "X11Selection.h"

namespace textedit::qt {
namespace {

// UTF-8 for another program. A lone surrogate has no form in UTF-8: it goes
// out as U+FFFD, where Qt's conversion would write a "?" that could have been
// in the text.
QByteArray Utf8For(const QString& text) {
  QString replaced;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!text[i].isSurrogate()) continue;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    if (replaced.isNull()) replaced = text;
    replaced[i] = QChar::ReplacementCharacter;
  }
  return replaced.isNull() ? text.toUtf8() : replaced.toUtf8();
}

}  // namespace

void ReleaseText(QString& text) noexcept {
  if (!text.isDetached()) return;  // another copy still reads it
  ReleaseLargeBlock(text.data(), static_cast<std::size_t>(text.capacity()) * sizeof(QChar));
}

QStringList PlainTextMime::formats() const { return {QStringLiteral("text/plain"), kUtf8Plain}; }

bool PlainTextMime::hasFormat(const QString& mime) const {
  return mime == u"text/plain" || mime == kUtf8Plain;
}

QVariant PlainTextMime::retrieveData(const QString& mime, QMetaType type) const {
  if (!hasFormat(mime)) return {};
  try {
    if (type.id() == QMetaType::QByteArray) return Utf8For(Text());
    return Text();
  } catch (...) {
    ReportErrorLater(std::current_exception());
    return {};
  }
}

namespace {

// Plain text in a charset named by its MIME type ("text/plain;charset=utf-16")
// that Qt can decode: what a paste takes when nothing better is offered.
constexpr QLatin1StringView kPlainIn("text/plain;charset=");

// How long a paste waits for another program's answer, or its next piece.
constexpr int kPasteIdleMs = 5000;

std::optional<QStringConverter::Encoding> CharsetOf(const QString& format) {
  if (!format.startsWith(kPlainIn, Qt::CaseInsensitive)) return std::nullopt;
  return QStringConverter::encodingForName(format.mid(kPlainIn.size()).trimmed().toLatin1());
}

QString DecodableFormat(const QMimeData* mime) {
  const QStringList formats = mime->formats();
  const auto found = std::find_if(formats.cbegin(), formats.cend(), [](const QString& format) {
    return CharsetOf(format).has_value();
  });
  return found == formats.cend() ? QString() : *found;
}

}  // namespace

bool HasPastableText(const QMimeData* mime) {
  return mime != nullptr &&
         (mime->hasText() || mime->hasFormat(kUtf8Plain) || !DecodableFormat(mime).isEmpty());
}

QString PastedText(const QMimeData* mime) {
  if (mime == nullptr) return {};
  if (dynamic_cast<const PlainTextMime*>(mime) == nullptr && mime->hasFormat(kUtf8Plain)) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(mime->data(kUtf8Plain));
  }
  if (mime->hasText()) return mime->text();
  const QString format = DecodableFormat(mime);
  if (format.isEmpty()) return {};
  QStringDecoder decoder(*CharsetOf(format));
  return decoder.decode(mime->data(format));
}

QString ClipboardText(QClipboard::Mode mode) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* mime = clipboard->mimeData(mode);
  if (!HasPastableText(mime)) {
    QApplication::beep();
    return {};
  }
  QString text;
  bool stalled = false;
  const bool ours =
      mode == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection();
  if (!ours) {
    // Another program's text on X11 through a reader of our own, which waits
    // as long as a text in pieces keeps coming; in UTF-8 where it is offered.
    const QByteArray selection = mode == QClipboard::Clipboard ? "CLIPBOARD" : "PRIMARY";
    const QString charset = DecodableFormat(mime);
    const bool utf8_plain = mime->hasFormat(kUtf8Plain);
    const QByteArray target = utf8_plain        ? QByteArray(kUtf8Plain.data(), kUtf8Plain.size())
                              : mime->hasText() ? QByteArray("UTF8_STRING")
                                                : charset.toLatin1();
    const X11Read read = ReadX11Selection(selection, target, kPasteIdleMs);
    stalled = read.Stalled;
    if (read.Bytes.has_value()) {
      QStringDecoder decoder =
          utf8_plain || mime->hasText()
              ? QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)
              : QStringDecoder(*CharsetOf(charset));
      text = decoder.decode(*read.Bytes);
      if (text.isEmpty()) QApplication::beep();
      return text;
    }
  }
  if (!stalled) text = PastedText(mime);
  if (text.isEmpty()) {
    throw UserError(mode == QClipboard::Clipboard
                        ? "Der Text der Zwischenablage kam nicht an: Das Programm, das ihn "
                          "anbietet, hat ihn nicht geliefert."
                        : "Der markierte Text kam nicht an: Das Programm, das ihn anbietet, hat "
                          "ihn nicht geliefert.");
  }
  return text;
}

}  // namespace textedit::qt
