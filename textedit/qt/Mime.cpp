#include "Mime.h"

#include <QStringDecoder>
#include <exception>

#include "ReportError.h"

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

bool HasPastableText(const QMimeData* mime) {
  return mime != nullptr && (mime->hasText() || mime->hasFormat(kUtf8Plain));
}

QString PastedText(const QMimeData* mime) {
  if (mime == nullptr) return {};
  if (dynamic_cast<const PlainTextMime*>(mime) == nullptr && mime->hasFormat(kUtf8Plain)) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(mime->data(kUtf8Plain));
  }
  return mime->hasText() ? mime->text() : QString();
}

}  // namespace textedit::qt
