#pragma once

// Plain text for the clipboard, the primary selection and a drag, and the
// text of a paste or a drop.

#include <QClipboard>
#include <QLatin1StringView>
#include <QMimeData>
#include <QString>
#include <utility>

namespace textedit::qt {

// The MIME type of plain text in UTF-8 that GTK programs and this view offer
// beside "text/plain": its bytes come to a paste exactly as sent.
inline constexpr QLatin1StringView kUtf8Plain("text/plain;charset=utf-8");

// Another program's request for the text reaches retrieveData outside the
// dispatch of an event, so its errors (running out of memory for the UTF-8
// bytes) are caught there and shown by the default handler; that program
// gets nothing.
class PlainTextMime : public QMimeData {
 public:
  QStringList formats() const override;
  bool hasFormat(const QString& Mime) const override;

 protected:
  virtual QString Text() const = 0;
  QVariant retrieveData(const QString& Mime, QMetaType Type) const override;
};

// Gives the pages of a large text back at once as it goes (Parallel.h),
// unless another copy shares it; its content is lost.
void ReleaseText(QString& Text) noexcept;

class FixedTextMime final : public PlainTextMime {
 public:
  explicit FixedTextMime(QString Text) : text_(std::move(Text)) {}
  FixedTextMime(const FixedTextMime&) = delete;
  FixedTextMime& operator=(const FixedTextMime&) = delete;
  ~FixedTextMime() override { ReleaseText(text_); }

 protected:
  QString Text() const override { return text_; }

 private:
  QString text_;
};

bool HasPastableText(const QMimeData* Mime);
// The text of a paste or a drop. This program's own text is taken as it is
// held. Another program's UTF-8 is decoded here where it is offered as such:
// Qt's own decoding drops a leading U+FEFF. Offered only in another charset
// that Qt knows (UTF-16 from some programs), it is decoded from that.
QString PastedText(const QMimeData* Mime);

// The text of a paste of the clipboard or the primary selection. Nothing to
// paste is a beep and no text; a text offered that does not come (its
// program did not send it in time, or failed) is a UserError.
QString ClipboardText(QClipboard::Mode Mode);

}  // namespace textedit::qt
