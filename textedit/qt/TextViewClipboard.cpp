// The text view and the clipboard: copy, cut and paste, and the primary
// selection of X11.

#include <QClipboard>
#include <QGuiApplication>
#include <cstdint>

#include "Clipboard.h"
#include "Mime.h"
#include "TextView.h"

namespace textedit::qt {
namespace {

// What a copy hands over, written straight into the string the clipboard takes.
QString ClipboardText(const TextBuffer& buffer, std::ptrdiff_t start, std::ptrdiff_t length) {
  const TextBuffer::Pieces pieces = buffer.Span(start, length);
  QString out(static_cast<std::ptrdiff_t>(pieces.First.size() + pieces.Second.size()),
              Qt::Uninitialized);
  auto* const put = reinterpret_cast<char16_t*>(out.data());
  out.truncate(WriteForClipboard(pieces.First, pieces.Second, put) - put);
  return out;
}

}  // namespace

// The primary selection: the text selected when it was offered, which stays
// offered when the selection goes. Its text is taken from the view when a
// program asks for it, unless the view's text changed since: then it was
// fixed before that change.
class TextView::PrimaryMime final : public PlainTextMime {
 public:
  PrimaryMime(const TextView* view, std::uint64_t revision, std::ptrdiff_t start,
              std::ptrdiff_t length)
      : view_(view), revision_(revision), start_(start), length_(length) {}
  PrimaryMime(const PrimaryMime&) = delete;
  PrimaryMime& operator=(const PrimaryMime&) = delete;
  ~PrimaryMime() override { ReleaseText(text_); }
  void Fix() {
    if (!fixed_) text_ = Current();
    fixed_ = true;
  }
  bool Fresh(std::uint64_t revision) const { return fixed_ || revision == revision_; }

 protected:
  QString Text() const override { return fixed_ ? text_ : Current(); }

 private:
  QString Current() const {
    const TextView* view = view_.data();
    if (view == nullptr || view->Revision() != revision_) return {};
    return ClipboardText(view->document_.Buffer(), start_, length_);
  }
  QPointer<const TextView> view_;
  std::uint64_t revision_;
  std::ptrdiff_t start_;
  std::ptrdiff_t length_;
  bool fixed_ = false;
  QString text_;
};

QMimeData* TextView::MimeForSelection() const {
  const std::ptrdiff_t start = document_.SelectionStart();
  return new FixedTextMime(
      ClipboardText(document_.Buffer(), start, document_.SelectionEnd() - start));
}

void TextView::Copy() const {
  if (!HasSelection()) return;
  QGuiApplication::clipboard()->setMimeData(MimeForSelection(), QClipboard::Clipboard);
}

void TextView::Cut() {
  if (document_.ReadOnly() || !HasSelection()) return;
  Copy();
  DeleteSelection();
}

void TextView::Paste() {
  if (document_.ReadOnly()) return;
  InsertFromClipboard(ClipboardText(QClipboard::Clipboard));
}

void TextView::OfferPrimarySelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!HasSelection() || !clipboard->supportsSelection()) return;
  const std::ptrdiff_t start = document_.SelectionStart();
  auto* mime = new PrimaryMime(this, Revision(), start, document_.SelectionEnd() - start);
  primary_ = mime;
  clipboard->setMimeData(mime, QClipboard::Selection);
}

void TextView::KeepPrimarySelection() {
  auto* mime = static_cast<PrimaryMime*>(primary_.data());
  if (mime != nullptr && mime->Fresh(Revision()) &&
      QGuiApplication::clipboard()->mimeData(QClipboard::Selection) == mime) {
    mime->Fix();
  }
}

}  // namespace textedit::qt
