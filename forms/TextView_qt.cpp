#include "TextView_qt.h"

#include "ReportError_qt.h"
#include "TextViewAccessible_qt.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyle>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QWheelEvent>
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

namespace forms::backend {

std::uint64_t TextView::openCommands_ = 0;
std::uint64_t TextView::commandGroup_ = 0;

namespace {

// The document margin of Qt's own text edits.
constexpr int kMargin = 4;
// Up to this far into a paragraph the layout starts at the paragraph's start,
// so that its lines are exactly those of the whole paragraph's layout.
constexpr qsizetype kExactSpan = qsizetype{16} * 1024;
// The most text that one laid-out piece holds, however narrow its characters.
constexpr qsizetype kLargestPiece = qsizetype{1} << 20;
// How far the grapheme and word searches look around a position.
constexpr qsizetype kSearchWindow = 256;

enum class WordClass : std::uint8_t { Space, Word, Other };

WordClass ClassOf(QChar c) {
  if (c.isSpace() || TextBuffer::IsBreakChar(c)) return WordClass::Space;
  if (c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == u'_') return WordClass::Word;
  return WordClass::Other;
}

// What a copy hands over: the text with each CR LF as LF, in one pass that
// copies the runs between CRs whole.
QString ForClipboard(QStringView text) {
  QString out(text.size(), Qt::Uninitialized);
  QChar* put = out.data();
  for (qsizetype from = 0; from < text.size();) {
    qsizetype cr = text.indexOf(u'\r', from);
    if (cr < 0) cr = text.size() - 1;
    const bool dropped = cr + 1 < text.size() && text[cr + 1] == u'\n';
    const qsizetype run = cr + 1 - from - (dropped ? 1 : 0);
    std::memcpy(put, text.data() + from, static_cast<std::size_t>(run) * sizeof(QChar));
    put += run;
    from = cr + 1;
  }
  out.truncate(put - out.constData());
  return out;
}

// What a paste inserts: each LF and each CR LF as CR LF, all else as it is.
QString FromClipboard(QStringView text) {
  QString out(text.size() + text.count(u'\n'), Qt::Uninitialized);
  QChar* put = out.data();
  for (qsizetype from = 0; from < text.size();) {
    qsizetype lf = text.indexOf(u'\n', from);
    if (lf < 0) lf = text.size();
    std::memcpy(put, text.data() + from, static_cast<std::size_t>(lf - from) * sizeof(QChar));
    put += lf - from;
    if (lf == text.size()) break;
    if (lf == 0 || text[lf - 1] != u'\r') *put++ = u'\r';
    *put++ = u'\n';
    from = lf + 1;
  }
  out.truncate(put - out.constData());
  return out;
}

// A layout of the text from Start may show the pre-edit text at its place:
// its indexes count the pre-edit text, the text's positions do not.
int LayoutIndex(const QTextLayout& layout, qsizetype start, qsizetype pos) {
  auto index = static_cast<int>(pos - start);
  const int preedit = layout.preeditAreaPosition();
  if (preedit >= 0 && index > preedit) index += static_cast<int>(layout.preeditAreaText().size());
  return index;
}

// The position in the text of a layout's index; inside the pre-edit text, its place.
qsizetype TextPosition(const QTextLayout& layout, qsizetype start, int index) {
  const int preedit = layout.preeditAreaPosition();
  if (preedit >= 0 && index > preedit) {
    index = std::max(preedit, index - static_cast<int>(layout.preeditAreaText().size()));
  }
  return start + index;
}

// Whether the layout's index lies inside the pre-edit text or just behind it.
bool InPreedit(const QTextLayout& layout, int index) {
  const int preedit = layout.preeditAreaPosition();
  return preedit >= 0 && index > preedit &&
         index <= preedit + static_cast<int>(layout.preeditAreaText().size());
}

// The MIME type of plain text in UTF-8 that GTK programs and this view offer
// beside "text/plain": its bytes come to a paste exactly as sent.
constexpr QLatin1StringView kUtf8Plain("text/plain;charset=utf-8");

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

bool HasPastableText(const QMimeData* mime) {
  return mime != nullptr && (mime->hasText() || mime->hasFormat(kUtf8Plain));
}

bool IsTypedText(const QString& text) {
  if (text.isEmpty()) return false;
  return std::all_of(text.cbegin(), text.cend(),
                     [](QChar c) { return c.category() != QChar::Other_Control || c == u'\t'; });
}

}  // namespace

// Plain text for the clipboard, the primary selection and a drag. Another
// program's request for it reaches retrieveData outside the dispatch of an
// event, so its errors (running out of memory for the UTF-8 bytes) are
// caught there and shown by the default handler; that program gets nothing.
class PlainTextMime : public QMimeData {
 public:
  QStringList formats() const override { return {QStringLiteral("text/plain"), kUtf8Plain}; }
  bool hasFormat(const QString& mime) const override {
    return mime == u"text/plain" || mime == kUtf8Plain;
  }

 protected:
  virtual QString Text() const = 0;

  QVariant retrieveData(const QString& mime, QMetaType type) const override {
    if (!hasFormat(mime)) return {};
    try {
      if (type.id() == QMetaType::QByteArray) return Utf8For(Text());
      return Text();
    } catch (...) {
      ReportErrorLater(std::current_exception());
      return {};
    }
  }
};

namespace {

// The text of a paste or a drop. This program's own text is taken as it is
// held. Another program's UTF-8 is decoded here where it is offered as such:
// Qt's own decoding drops a leading U+FEFF.
QString PastedText(const QMimeData* mime) {
  if (mime == nullptr) return {};
  if (dynamic_cast<const PlainTextMime*>(mime) == nullptr && mime->hasFormat(kUtf8Plain)) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(mime->data(kUtf8Plain));
  }
  return mime->hasText() ? mime->text() : QString();
}

class FixedTextMime final : public PlainTextMime {
 public:
  explicit FixedTextMime(QString text) : text_(std::move(text)) {}

 protected:
  QString Text() const override { return text_; }

 private:
  QString text_;
};

}  // namespace

// The primary selection: the text selected when it was offered, which stays
// offered when the selection goes. Its text is taken from the view when a
// program asks for it, unless the view's text changed since: then it was
// fixed before that change.
class TextView::PrimaryMime final : public PlainTextMime {
 public:
  PrimaryMime(const TextView* view, std::uint64_t revision, qsizetype start, qsizetype length)
      : view_(view), revision_(revision), start_(start), length_(length) {}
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
    if (view == nullptr || view->revision_ != revision_) return {};
    return ForClipboard(view->buffer_.Mid(start_, length_));
  }
  QPointer<const TextView> view_;
  std::uint64_t revision_;
  qsizetype start_;
  qsizetype length_;
  bool fixed_ = false;
  QString text_;
};

TextView::Command::Command() {
  if (openCommands_++ == 0) ++commandGroup_;
}
TextView::Command::~Command() { --openCommands_; }

// A handler that Qt calls: its errors are caught here, not thrown through Qt.
template <typename Handler>
auto TextView::Guarded(Handler body) {
  return [this, body] {
    try {
      body();
    } catch (...) {
      Failed();
    }
  };
}

void TextView::RunAsHandler(const std::function<void()>& body) { Guarded(body)(); }

void TextView::Failed(bool repaint) noexcept {
  const std::exception_ptr error = std::current_exception();
  try {
    Recover(repaint);
  } catch (...) {
    // Short even of that: laid out again when next painted.
    lines_.clear();
    top_ = 0;
  }
  ReportErrorLater(error);
}

// Every change of the text and the undo history is made whole or not at all
// (see Edit), and the lines are either those of the text or none; what else
// the view keeps is made to fit them again.
void TextView::Recover(bool repaint) {
  const qsizetype size = buffer_.Size();
  anchor_ = std::clamp<qsizetype>(anchor_, 0, size);
  caret_ = std::clamp<qsizetype>(caret_, 0, size);
  mergeable_ = false;
  preferredX_ = -1;
  autoScroll_.stop();
  selecting_ = false;
  mayDrag_ = false;
  dropCaret_ = -1;
  updatingBar_ = false;
  if (!preedit_.isEmpty()) {
    preedit_.clear();
    preeditFormats_.clear();
    lines_.clear();
  }
  if (top_ >= lines_.size()) top_ = lines_.empty() ? 0 : lines_.size() - 1;
  // A repaint that failed is not asked for again at once.
  if (!lines_.empty()) {
    UpdateScrollBar();
  } else if (repaint) {
    ScrollToCaret();
  }
  if (repaint) viewport()->update();
}

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
  static const bool accessible = [] {
    QAccessible::installFactory(&TextViewAccessible::Create);
    return true;
  }();
  Q_UNUSED(accessible);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAcceptDrops(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
  // Steps of the scroll bar scroll by whole lines; a drag of the thumb jumps
  // to the estimated place (scrollContentsBy).
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { Guarded([this, action] { ScrollBarAction(action); })(); });
  QScrollBar* bar = verticalScrollBar();
  bar->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(bar, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { Guarded([this, at] { ScrollBarMenu(at); })(); });
  ResetLines(0);
  UpdateScrollBar();
}

void TextView::ScrollBarAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      ScrollLines(1);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      ScrollLines(-1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      ScrollLines(PageLines(true, 0));
      break;
    case QAbstractSlider::SliderPageStepSub:
      ScrollLines(-PageLines(false, 0));
      break;
    case QAbstractSlider::SliderToMinimum:
      ResetLines(0);
      UpdateScrollBar();
      break;
    default:
      break;
  }
}

// The scroll bar's own menu is English; this one says the same in German.
void TextView::ScrollBarMenu(QPoint at) {
  QScrollBar* bar = verticalScrollBar();
  QMenu menu(this);
  const auto add = [&menu, bar](const char* text, QAbstractSlider::SliderAction action) {
    QObject::connect(menu.addAction(QString::fromUtf8(text)), &QAction::triggered, bar,
                     [bar, action] { bar->triggerAction(action); });
  };
  QObject::connect(
      menu.addAction(QStringLiteral("Hierher scrollen")), &QAction::triggered, bar, [bar, at] {
        bar->setSliderPosition(
            QStyle::sliderValueFromPosition(bar->minimum(), bar->maximum(), at.y(), bar->height()));
      });
  menu.addSeparator();
  add("Anfang", QAbstractSlider::SliderToMinimum);
  add("Ende", QAbstractSlider::SliderToMaximum);
  menu.addSeparator();
  add("Eine Seite nach oben", QAbstractSlider::SliderPageStepSub);
  add("Eine Seite nach unten", QAbstractSlider::SliderPageStepAdd);
  menu.addSeparator();
  add("Nach oben scrollen", QAbstractSlider::SliderSingleStepSub);
  add("Nach unten scrollen", QAbstractSlider::SliderSingleStepAdd);
  menu.exec(bar->mapToGlobal(at));
}

TextView::~TextView() = default;

void TextView::SetWordWrap(bool on) {
  wrap_ = on;
  hOffset_ = 0;
  ResetLines(0);
  UpdateScrollBar();
  viewport()->update();
}

bool TextView::focusNextPrevChild(bool next) {
  return !wantTabs_ && QAbstractScrollArea::focusNextPrevChild(next);
}

QString TextView::Fitting(const QString& text, qsizetype replaced, bool whole) const {
  if (maxLength_ <= 0) return text;
  const qsizetype room = std::max<qsizetype>(0, maxLength_ - (buffer_.Size() - replaced));
  if (text.size() <= room) return text;
  if (whole) return {};
  qsizetype end = room;
  // Never half a surrogate pair or half a CR LF.
  if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
  if (end > 0 && text.at(end - 1) == u'\r' && text.at(end) == u'\n') --end;
  return text.left(end);
}

// ---------------------------------------------------------------- layout

int TextView::LayoutWidth() const { return std::max(16, viewport()->width() - 2 * kMargin); }

qsizetype TextView::CharsPerLine() const {
  const qreal average = std::max<qreal>(1, QFontMetricsF(font()).averageCharWidth());
  return std::max<qsizetype>(8, static_cast<qsizetype>(LayoutWidth() / average));
}

int TextView::ViewLines() const {
  const int height = std::max(1, viewport()->height() - kMargin);
  return std::max(1, height / std::max(1, QFontMetrics(font()).lineSpacing()));
}

QTextOption TextView::OptionFor(qsizetype paragraph) const {
  QTextOption option;
  option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  // The paragraph's direction comes from its first strong character, as Qt
  // finds it for a whole paragraph; a piece from its middle must not decide.
  const qsizetype start = buffer_.ParagraphStart(paragraph);
  const qsizetype end = std::min(buffer_.ParagraphEnd(paragraph), start + kSearchWindow);
  Qt::LayoutDirection direction = Qt::LeftToRight;
  for (qsizetype i = start; i < end; ++i) {
    const QChar::Direction d = buffer_.At(i).direction();
    if (d == QChar::DirL) break;
    if (d == QChar::DirR || d == QChar::DirAL) {
      direction = Qt::RightToLeft;
      break;
    }
  }
  option.setTextDirection(direction);
  return option;
}

// Lays out [From, To) of one paragraph. Unless Whole, the last line may be
// cut short by To and is left out. The pre-edit text is laid out in the piece
// that holds its place, or that ends the paragraph there (At_paragraph_end).
void TextView::LayOut(qsizetype from, qsizetype to, bool whole, bool at_paragraph_end,
                      Lines& out) const {
  auto layout = std::make_shared<QTextLayout>(buffer_.Mid(from, to - from), font(), viewport());
  layout->setTextOption(OptionFor(buffer_.ParagraphOf(from)));
  layout->setCacheEnabled(true);
  const bool preedit = !preedit_.isEmpty() && preeditPos_ >= from &&
                       (preeditPos_ < to || (preeditPos_ == to && at_paragraph_end));
  if (preedit) {
    const auto at = static_cast<int>(preeditPos_ - from);
    layout->setPreeditArea(at, preedit_);
    QList<QTextLayout::FormatRange> formats = preeditFormats_;
    for (QTextLayout::FormatRange& format : formats) format.start += at;
    layout->setFormats(formats);
  }
  const auto first = static_cast<qsizetype>(out.size());
  layout->beginLayout();
  qreal y = 0;
  for (;;) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(LayoutWidth());
    line.setPosition(QPointF(0, y));
    y += line.height();
    out.push_back({TextPosition(*layout, from, line.textStart()),
                   TextPosition(*layout, from, line.textStart() + line.textLength()), false, layout,
                   from, line.lineNumber(), line.height()});
  }
  layout->endLayout();
  if (!whole && static_cast<qsizetype>(out.size()) > first) {
    // A pre-edit text cut by the end of the piece goes whole into the next.
    const bool cut_preedit = preedit && (StartsInPreedit(out.back()) || EndsInPreedit(out.back()));
    out.pop_back();
    while (cut_preedit && static_cast<qsizetype>(out.size()) > first &&
           (StartsInPreedit(out.back()) || EndsInPreedit(out.back()))) {
      out.pop_back();
    }
  }
  if (whole && static_cast<qsizetype>(out.size()) > first) {
    out.back().End = to;
    out.back().EndsParagraph = true;
  }
}

bool TextView::StartsInPreedit(const Line& l) {
  return InPreedit(*l.Layout, l.Layout->lineAt(l.Index).textStart());
}

bool TextView::EndsInPreedit(const Line& l) {
  const QTextLine line = l.Layout->lineAt(l.Index);
  return InPreedit(*l.Layout, line.textStart() + line.textLength());
}

// The lines of [From, To) of one paragraph, From a line start; the last one
// ends at To.
TextView::Lines TextView::LinesOfPiece(qsizetype from, qsizetype to, bool to_ends_paragraph) const {
  Lines out;
  qsizetype piece = CharsPerLine() * (ViewLines() + 2) * 2;
  while (from < to || out.empty()) {
    qsizetype end = std::min(to, from + piece);
    // Never between the halves of a surrogate pair.
    if (end < to && buffer_.At(end).isLowSurrogate() && buffer_.At(end - 1).isHighSurrogate())
      ++end;
    const bool last = end == to;
    const std::size_t before = out.size();
    LayOut(from, end, last, last && to_ends_paragraph, out);
    if (last) {
      if (!to_ends_paragraph) out.back().EndsParagraph = false;
      break;
    }
    if (out.size() == before) {
      // Not one whole line in the piece: a larger one, up to a limit beyond
      // which the line is simply cut.
      if (end - from >= kLargestPiece) {
        LayOut(from, end, true, false, out);
        out.back().EndsParagraph = false;
      } else {
        piece *= 2;
        continue;
      }
    }
    from = out.back().End;
  }
  return out;
}

// Count lines (or up to the text's end), the first starting at the line start From.
TextView::Lines TextView::LinesDown(qsizetype from, qsizetype count) const {
  Lines out;
  qsizetype paragraph = buffer_.ParagraphOf(from);
  while (static_cast<qsizetype>(out.size()) < count) {
    const qsizetype end = buffer_.ParagraphEnd(paragraph);
    const qsizetype wanted = count - static_cast<qsizetype>(out.size());
    const qsizetype to = std::min(end, from + CharsPerLine() * (wanted + 2) * 2);
    Lines piece;
    if (to == end) {
      piece = LinesOfPiece(from, end, true);
    } else {
      // A cut piece: its last line may be cut short; LinesOfPiece grows the
      // piece until it holds whole lines.
      qsizetype cut = to;
      if (buffer_.At(cut).isLowSurrogate() && buffer_.At(cut - 1).isHighSurrogate()) ++cut;
      LayOut(from, cut, false, false, piece);
      if (piece.empty()) {
        const qsizetype stop = std::min(end, from + kLargestPiece);
        piece = LinesOfPiece(from, stop, stop == end);
      }
      if (piece.back().End == end) piece.back().EndsParagraph = true;
    }
    out.insert(out.end(), std::make_move_iterator(piece.begin()),
               std::make_move_iterator(piece.end()));
    if (!out.back().EndsParagraph) {
      from = out.back().End;
      continue;
    }
    if (++paragraph >= buffer_.ParagraphCount()) break;
    from = buffer_.ParagraphStart(paragraph);
  }
  return out;
}

// A place to start laying out near Pos (>= Floor): the start of a word.
qsizetype TextView::SyncStart(qsizetype pos, qsizetype floor) const {
  pos = std::max(pos, floor);
  for (qsizetype r = pos; r > floor && r > pos - kSearchWindow; --r) {
    if (buffer_.At(r - 1).isSpace() && !buffer_.At(r).isSpace()) return r;
  }
  if (pos > floor && buffer_.At(pos).isLowSurrogate() && buffer_.At(pos - 1).isHighSurrogate()) {
    --pos;
  }
  return pos;
}

// Up to Count lines before the line start To (fewer at the text's start),
// the last of them ending where To's line begins.
TextView::Lines TextView::LinesUp(qsizetype to, qsizetype count) const {
  std::deque<Line> found;
  while (static_cast<qsizetype>(found.size()) < count && to > 0) {
    qsizetype paragraph = buffer_.ParagraphOf(to);
    qsizetype end = to;
    bool ends_paragraph = false;
    if (to == buffer_.ParagraphStart(paragraph)) {
      --paragraph;
      end = buffer_.ParagraphEnd(paragraph);
      ends_paragraph = true;
    }
    const qsizetype start = buffer_.ParagraphStart(paragraph);
    const qsizetype wanted = count - static_cast<qsizetype>(found.size()) + 2;
    const qsizetype from =
        end - start <= kExactSpan ? start : SyncStart(end - CharsPerLine() * wanted * 2, start);
    Lines piece = LinesOfPiece(from, end, ends_paragraph);
    found.insert(found.begin(), std::make_move_iterator(piece.begin()),
                 std::make_move_iterator(piece.end()));
    to = from;
  }
  return {std::make_move_iterator(found.begin()), std::make_move_iterator(found.end())};
}

// The start of a line that holds Pos, laid out from a place before it.
qsizetype TextView::LineStartFor(qsizetype pos) const {
  const qsizetype paragraph = buffer_.ParagraphOf(pos);
  const qsizetype start = buffer_.ParagraphStart(paragraph);
  qsizetype from = pos - start <= kExactSpan ? start : SyncStart(pos - CharsPerLine() * 4, start);
  for (;;) {
    const Lines lines = LinesDown(from, ViewLines() + 2);
    const auto holder = std::find_if(lines.cbegin(), lines.cend(), [pos](const Line& line) {
      return line.Start <= pos && (pos < line.End || line.EndsParagraph);
    });
    if (holder != lines.cend()) return holder->Start;
    if (lines.back().EndsParagraph) return lines.back().Start;
    from = lines.back().End;
  }
}

void TextView::ResetLines(qsizetype line_start) {
  Lines lines = LinesDown(line_start, ViewLines() + 2);
  std::deque<Line> fresh(std::make_move_iterator(lines.begin()),
                         std::make_move_iterator(lines.end()));
  lines_.swap(fresh);
  top_ = 0;
}

bool TextView::AtTextEnd() const {
  return !lines_.empty() && lines_.back().EndsParagraph &&
         buffer_.ParagraphOf(lines_.back().End) == buffer_.ParagraphCount() - 1;
}

void TextView::EnsureBelow(qsizetype count) {
  if (lines_.empty()) ResetLines(0);
  while (static_cast<qsizetype>(lines_.size() - top_) < count && !AtTextEnd()) {
    const Line& last = lines_.back();
    const qsizetype next =
        last.EndsParagraph ? buffer_.ParagraphStart(buffer_.ParagraphOf(last.End) + 1) : last.End;
    Lines more = LinesDown(next, count - static_cast<qsizetype>(lines_.size() - top_) + 2);
    lines_.insert(lines_.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
  }
}

void TextView::EnsureAbove(qsizetype count) {
  while (!lines_.empty() && static_cast<qsizetype>(top_) < count && lines_.front().Start > 0) {
    Lines more = LinesUp(lines_.front().Start, count - static_cast<qsizetype>(top_) + 2);
    lines_.insert(lines_.begin(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
    top_ += more.size();
  }
}

// The lines kept beside the viewport: a few screens, however long the text.
void TextView::TrimLines() {
  const auto screen = static_cast<std::size_t>(ViewLines());
  if (top_ > 3 * screen) {
    std::size_t drop = top_ - 2 * screen;
    while (drop > 0 && StartsInPreedit(lines_[drop])) --drop;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
    top_ -= drop;
  }
  if (lines_.size() > top_ + 4 * screen) {
    std::size_t keep = top_ + 3 * screen;
    while (keep < lines_.size() && EndsInPreedit(lines_[keep - 1])) ++keep;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(keep), lines_.end());
  }
}

qsizetype TextView::LineIndexOf(qsizetype pos, bool affinity) const {
  if (lines_.empty() || pos < lines_.front().Start) return -1;
  const auto after = std::upper_bound(lines_.cbegin(), lines_.cend(), pos,
                                      [](qsizetype p, const Line& line) { return p < line.Start; });
  auto i = static_cast<qsizetype>(after - lines_.cbegin()) - 1;
  const Line* line = &lines_[static_cast<std::size_t>(i)];
  if (affinity && i > 0 && line->Start == pos) {
    const Line& before = lines_[static_cast<std::size_t>(i - 1)];
    if (!before.EndsParagraph && before.End == pos) return i - 1;
  }
  if (pos < line->End || (pos == line->End && line->EndsParagraph)) return i;
  if (pos == line->End && affinity) return i;
  return -1;
}

qreal TextView::LineTop(qsizetype index) const {
  qreal y = kMargin;
  for (auto i = static_cast<qsizetype>(top_); i < index; ++i) {
    y += lines_[static_cast<std::size_t>(i)].Height;
  }
  for (auto i = static_cast<qsizetype>(top_); i > index; --i) {
    y -= lines_[static_cast<std::size_t>(i - 1)].Height;
  }
  return y;
}

qsizetype TextView::CaretPlace(int* at) const {
  const bool in_preedit = !preedit_.isEmpty() && caret_ == preeditPos_;
  auto index = LineIndexOf(caret_, affinity_ && !in_preedit);
  if (index < 0) return -1;
  const std::shared_ptr<QTextLayout> layout = lines_[static_cast<std::size_t>(index)].Layout;
  *at = LayoutIndex(*layout, lines_[static_cast<std::size_t>(index)].LayoutStart, caret_);
  if (!in_preedit || layout->preeditAreaPosition() != *at) return index;
  *at += preeditCursor_;
  const int number = layout->lineForTextPosition(*at).lineNumber();
  // The lines of one layout are neighbours in lines_.
  const auto line = [this](qsizetype i) -> const Line& {
    return lines_[static_cast<std::size_t>(i)];
  };
  while (index > 0 && line(index - 1).Layout == layout && line(index).Index > number) --index;
  while (index + 1 < static_cast<qsizetype>(lines_.size()) && line(index + 1).Layout == layout &&
         line(index).Index < number) {
    ++index;
  }
  return line(index).Index == number ? index : -1;
}

// The caret's line, in lines_ (laid out there if need be).
qsizetype TextView::CaretLine() {
  qsizetype index = LineIndexOf(caret_, affinity_);
  if (index < 0) {
    ScrollToCaret();
    index = LineIndexOf(caret_, affinity_);
  }
  return index;
}

// The highest top line with which line Index still ends inside the viewport.
std::size_t TextView::TopShowingAtBottom(std::size_t index) const {
  qreal bottom = kMargin + lines_[index].Height;
  std::size_t top = index;
  while (top > 0 && bottom + lines_[top - 1].Height <= viewport()->height()) {
    bottom += lines_[top - 1].Height;
    --top;
  }
  return top;
}

void TextView::ScrollToCaret() {
  const qsizetype screen = ViewLines();
  int at = 0;
  qsizetype index = CaretPlace(&at);
  if (index < 0) {
    // Not near what is laid out: lay out around the caret. When moving down,
    // the caret's line comes at the bottom.
    const bool below = lines_.empty() || caret_ > lines_[top_].Start;
    ResetLines(LineStartFor(caret_));
    index = CaretPlace(&at);
    if (below && index >= 0) {
      EnsureAbove(screen);
      index = CaretPlace(&at);
      top_ = TopShowingAtBottom(static_cast<std::size_t>(index));
    }
  } else if (index < static_cast<qsizetype>(top_)) {
    top_ = static_cast<std::size_t>(index);
  } else if (LineTop(index) + lines_[static_cast<std::size_t>(index)].Height >
             viewport()->height()) {
    top_ = TopShowingAtBottom(static_cast<std::size_t>(index));
  }
  EnsureBelow(screen + 1);
  TrimLines();
  if (!wrap_) {
    // Sideways as far as the caret needs.
    const qsizetype line = CaretPlace(&at);
    if (line >= 0) {
      const Line& l = lines_[static_cast<std::size_t>(line)];
      const auto x = static_cast<int>(l.Layout->lineAt(l.Index).cursorToX(at));
      const int room = std::max(1, viewport()->width() - 2 * kMargin);
      if (x < hOffset_) hOffset_ = x;
      if (x > hOffset_ + room - 1) hOffset_ = x - room + 1;
    }
  }
  UpdateScrollBar();
  viewport()->update();
}

// How many lines a page moves: those wholly shown from the top line down, or
// those that fit above it, less Overlap (kept on the screen), at least one. Lines are as tall as
// their tallest font, so a page of taller lines holds fewer of them, and a
// page never passes over a line that was not shown.
qsizetype TextView::PageLines(bool down, qsizetype overlap) {
  qsizetype lines = 0;
  if (down) {
    EnsureBelow(ViewLines() + 1);
    qreal y = kMargin;
    for (std::size_t i = top_; i < lines_.size() && y + lines_[i].Height <= viewport()->height();
         ++i) {
      y += lines_[i].Height;
      ++lines;
    }
  } else {
    EnsureAbove(ViewLines());
    if (top_ == 0) return ViewLines();
    // The new page ends Overlap lines below the top line's upper neighbour.
    const auto last = static_cast<std::size_t>(static_cast<qsizetype>(top_) - 1 + overlap);
    return std::max<qsizetype>(1, static_cast<qsizetype>(top_ - TopShowingAtBottom(last)));
  }
  return std::max<qsizetype>(1, lines - overlap);
}

void TextView::ScrollLines(qsizetype count) {
  const qsizetype screen = ViewLines();
  if (count > 0) {
    EnsureBelow(count + screen);
    auto limit = static_cast<qsizetype>(lines_.size()) - 1;
    if (AtTextEnd()) limit = static_cast<qsizetype>(TopShowingAtBottom(lines_.size() - 1));
    top_ = static_cast<std::size_t>(std::max<qsizetype>(
        static_cast<qsizetype>(top_), std::min(static_cast<qsizetype>(top_) + count, limit)));
  } else if (count < 0) {
    EnsureAbove(-count);
    top_ = static_cast<std::size_t>(std::max<qsizetype>(0, static_cast<qsizetype>(top_) + count));
  }
  EnsureBelow(screen + 1);
  TrimLines();
  UpdateScrollBar();
  viewport()->update();
  updateMicroFocus();
}

// The scroll bar counts estimated lines: each paragraph as many as its
// length needs at the average character width. The length comes from the
// paragraph index alone, with a CR LF counting one character more: reading
// the text at every paragraph's end would touch all of it for each key.
qsizetype TextView::EstimatedLines(qsizetype paragraph, qsizetype per_line) const {
  const qsizetype end = paragraph + 1 < buffer_.ParagraphCount()
                            ? buffer_.ParagraphStart(paragraph + 1) - 1
                            : buffer_.Size();
  const qsizetype length = end - buffer_.ParagraphStart(paragraph);
  // Most paragraphs fit on one line: no division for them.
  return length <= per_line ? 1 : (length + per_line - 1) / per_line;
}

// Over the paragraphs [From, To).
qsizetype TextView::EstimatedLines(qsizetype from, qsizetype to, qsizetype per_line) const {
  qsizetype lines = 0;
  for (qsizetype p = from; p < to; ++p) lines += EstimatedLines(p, per_line);
  return lines;
}

// An edit changes the estimate of the paragraphs it touches and of the one
// before (whose end may move), nothing else: so a keystroke costs the same
// in a text of a million lines as in one of ten.
void TextView::ReplaceInBuffer(qsizetype pos, qsizetype length, QStringView with) {
  Estimate& estimate = estimate_;
  if (estimate.PerLine < 0) {
    buffer_.Replace(pos, length, with);
    return;
  }
  const qsizetype first = std::max<qsizetype>(0, buffer_.ParagraphOf(pos) - 1);
  const qsizetype last = buffer_.ParagraphOf(pos + length);
  const qsizetype old_lines = EstimatedLines(first, last + 1, estimate.PerLine);
  const bool walk_back = first < estimate.At && estimate.At <= last;
  const qsizetype walked = walk_back ? EstimatedLines(first, estimate.At, estimate.PerLine) : 0;
  buffer_.Replace(pos, length, with);
  const qsizetype new_last = buffer_.ParagraphOf(pos + with.size());
  const qsizetype change = EstimatedLines(first, new_last + 1, estimate.PerLine) - old_lines;
  estimate.Total += change;
  if (estimate.At > last) {
    estimate.Before += change;
    estimate.At += new_last - last;
  } else if (walk_back) {
    estimate.Before -= walked;
    estimate.At = first;
  }
}

void TextView::UpdateScrollBar() {
  const qsizetype per_line = CharsPerLine();
  const qsizetype top = lines_.empty() ? 0 : lines_[top_].Start;
  const qsizetype top_paragraph = buffer_.ParagraphOf(top);
  Estimate& estimate = estimate_;
  if (estimate.PerLine != per_line) {
    estimate = {per_line, EstimatedLines(0, buffer_.ParagraphCount(), per_line), 0, 0};
  }
  while (estimate.At < top_paragraph) estimate.Before += EstimatedLines(estimate.At++, per_line);
  while (estimate.At > top_paragraph) estimate.Before -= EstimatedLines(--estimate.At, per_line);
  assert(estimate.Total == EstimatedLines(0, buffer_.ParagraphCount(), per_line));
  assert(estimate.Before == EstimatedLines(0, top_paragraph, per_line));
  const qsizetype total = estimate.Total;
  const qsizetype before =
      estimate.Before + (top - buffer_.ParagraphStart(top_paragraph)) / per_line;
  const qsizetype screen = ViewLines();
  // A text whose lines are all laid out and fit needs no scrolling, whatever
  // the estimate says of its lengths.
  const bool fits = !lines_.empty() && lines_.front().Start == 0 && AtTextEnd() &&
                    static_cast<qsizetype>(lines_.size()) <= screen;
  const int maximum =
      fits ? 0
           : static_cast<int>(std::min<qsizetype>(INT_MAX, std::max<qsizetype>(0, total - screen)));
  int value = static_cast<int>(std::min<qsizetype>(before, maximum));
  const bool shows_end = AtTextEnd() && top_ >= TopShowingAtBottom(lines_.size() - 1);
  if (top == 0) {
    value = 0;
  } else if (shows_end) {
    value = maximum;
  } else if (maximum >= 2) {
    value = std::clamp(value, 1, maximum - 1);
  }
  QScrollBar* bar = verticalScrollBar();
  updatingBar_ = true;
  bar->setRange(0, maximum);
  bar->setPageStep(static_cast<int>(screen));
  bar->setValue(value);
  updatingBar_ = false;
  UpdateHorizontal();
}

void TextView::JumpTo(int value) {
  QScrollBar* bar = verticalScrollBar();
  if (value <= 0) {
    ResetLines(0);
  } else if (value >= bar->maximum()) {
    ResetLines(LineStartFor(buffer_.Size()));
    EnsureAbove(ViewLines());
    top_ = TopShowingAtBottom(lines_.size() - 1);
  } else {
    const qsizetype per_line = CharsPerLine();
    qsizetype rest = value;
    qsizetype pos = buffer_.Size();
    for (qsizetype p = 0; p < buffer_.ParagraphCount(); ++p) {
      const qsizetype lines = EstimatedLines(p, per_line);
      if (rest < lines) {
        const qsizetype start = buffer_.ParagraphStart(p);
        pos = start + std::min(buffer_.ParagraphEnd(p) - start, rest * per_line);
        break;
      }
      rest -= lines;
    }
    ResetLines(LineStartFor(pos));
  }
  EnsureBelow(ViewLines() + 1);
  viewport()->update();
  updateMicroFocus();
}

void TextView::scrollContentsBy(int dx, int dy) try {
  if (updatingBar_) return;
  if (dy != 0) JumpTo(verticalScrollBar()->value());
  if (dx != 0) {
    hOffset_ = horizontalScrollBar()->value();
    viewport()->update();
  }
} catch (...) {
  Failed();
}

// Without word wrap: the sideways range is the widest line shown.
void TextView::UpdateHorizontal() {
  if (wrap_) return;
  qreal widest = 0;
  for (std::size_t i = top_;
       i < lines_.size() && i < top_ + static_cast<std::size_t>(ViewLines()) + 1; ++i) {
    widest = std::max(widest, lines_[i].Layout->lineAt(lines_[i].Index).naturalTextWidth());
  }
  const int room = std::max(1, viewport()->width() - 2 * kMargin);
  const int maximum = std::max({0, static_cast<int>(std::ceil(widest)) - room, hOffset_});
  QScrollBar* bar = horizontalScrollBar();
  updatingBar_ = true;
  bar->setRange(0, maximum);
  bar->setPageStep(room);
  bar->setValue(hOffset_);
  updatingBar_ = false;
}

std::vector<qsizetype> TextView::VisibleLineStarts() {
  EnsureBelow(ViewLines() + 1);
  std::vector<qsizetype> starts;
  qreal y = kMargin;
  for (std::size_t i = top_; i < lines_.size() && y < viewport()->height(); ++i) {
    starts.push_back(lines_[i].Start);
    y += lines_[i].Height;
  }
  return starts;
}

void TextView::ShowPosition(qsizetype pos) {
  const qsizetype caret = caret_;
  const bool affinity = affinity_;
  caret_ = ClampCaret(pos);
  affinity_ = false;
  ScrollToCaret();
  caret_ = caret;
  affinity_ = affinity;
}

qsizetype TextView::PositionAt(QPoint point) {
  EnsureBelow(ViewLines() + 1);
  qreal y = kMargin;
  std::size_t i = top_;
  while (i + 1 < lines_.size() && y + lines_[i].Height <= point.y()) {
    y += lines_[i].Height;
    ++i;
  }
  const Line& line = lines_[i];
  const QTextLine text_line = line.Layout->lineAt(line.Index);
  qsizetype pos = TextPosition(*line.Layout, line.LayoutStart,
                               text_line.xToCursor(point.x() - kMargin + hOffset_));
  pos = std::clamp(pos, line.Start, line.End);
  // A point behind a wrapped line stays on that line.
  affinity_ = pos == line.End && !line.EndsParagraph;
  return pos;
}

QRect TextView::CharacterRect(qsizetype pos) {
  const qsizetype index = LineIndexOf(pos);
  if (index < static_cast<qsizetype>(top_)) return {};
  const Line& line = lines_[static_cast<std::size_t>(index)];
  const QTextLine text_line = line.Layout->lineAt(line.Index);
  const qreal x = text_line.cursorToX(LayoutIndex(*line.Layout, line.LayoutStart, pos));
  const qreal next =
      text_line.cursorToX(LayoutIndex(*line.Layout, line.LayoutStart, NextCharacter(pos)));
  const qreal top = LineTop(index);
  return QRectF(kMargin - hOffset_ + std::min(x, next), top, std::max<qreal>(1, std::abs(next - x)),
                line.Height)
      .toAlignedRect();
}

QRect TextView::CaretRect() {
  int at = 0;
  const qsizetype index = CaretPlace(&at);
  if (index < static_cast<qsizetype>(top_)) return {};
  const qreal top = LineTop(index);
  if (top > viewport()->height()) return {};
  const Line& line = lines_[static_cast<std::size_t>(index)];
  const QTextLine text_line = line.Layout->lineAt(line.Index);
  const qreal x = text_line.cursorToX(at);
  return QRectF(kMargin - hOffset_ + x - 1, top, 3, line.Height).toAlignedRect();
}

void TextView::paintEvent(QPaintEvent* event) try {
  EnsureBelow(ViewLines() + 1);
  QPainter painter(viewport());
  const QRect clip = event->rect();
  const qsizetype selection_start = std::min(anchor_, caret_);
  const qsizetype selection_end = std::max(anchor_, caret_);
  const QPalette& colors = palette();
  QTextCharFormat selected;
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  selected.setBackground(colors.brush(group, QPalette::Highlight));
  selected.setForeground(colors.brush(group, QPalette::HighlightedText));
  painter.setPen(colors.color(QPalette::Text));
  int caret_at = 0;
  const qsizetype caret_line = caretShown_ ? CaretPlace(&caret_at) : -1;
  qreal y = kMargin;
  std::size_t i = top_;
  while (i < lines_.size() && y < viewport()->height()) {
    // The lines of one laid-out piece are drawn together.
    const Line& first = lines_[i];
    const qreal group_top = y;
    std::size_t j = i;
    while (j < lines_.size() && lines_[j].Layout == first.Layout && y < viewport()->height()) {
      y += lines_[j].Height;
      ++j;
    }
    const QRectF area = QRectF(0, group_top, viewport()->width(), y - group_top) & QRectF(clip);
    if (!area.isEmpty()) {
      const QPointF origin(kMargin - hOffset_, group_top - first.Layout->lineAt(first.Index).y());
      QList<QTextLayout::FormatRange> selections;
      const qsizetype layout_end = first.LayoutStart + first.Layout->text().size();
      if (selection_start < selection_end && selection_start < layout_end &&
          selection_end > first.LayoutStart) {
        const int from = LayoutIndex(*first.Layout, first.LayoutStart,
                                     std::max(selection_start, first.LayoutStart));
        const int to =
            LayoutIndex(*first.Layout, first.LayoutStart, std::min(selection_end, layout_end));
        selections.append({from, to - from, selected});
      }
      painter.save();
      painter.setClipRect(area);
      first.Layout->draw(&painter, origin, selections, area);
      painter.restore();
    }
    i = j;
  }
  // The input method may hide the caret inside its pre-edit text.
  const bool caret_hidden = !preedit_.isEmpty() && caret_ == preeditPos_ && !preeditCaretShown_;
  if (caret_line >= static_cast<qsizetype>(top_) && hasFocus() && !caret_hidden) {
    const QRect caret = CaretRect();
    painter.fillRect(QRect(caret.left() + 1, caret.top(), 1, caret.height()),
                     colors.color(QPalette::Text));
  }
} catch (...) {
  Failed(false);
}

void TextView::resizeEvent(QResizeEvent* event) try {
  QAbstractScrollArea::resizeEvent(event);
  const qsizetype top = lines_.empty() ? 0 : lines_[top_].Start;
  ResetLines(top == 0 ? 0 : LineStartFor(top));
  UpdateScrollBar();
} catch (...) {
  Failed();
}

void TextView::changeEvent(QEvent* event) try {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    ResetLines(0);
    UpdateScrollBar();
  }
} catch (...) {
  Failed();
}

// ---------------------------------------------------------------- characters and words

qsizetype TextView::NextCharacter(qsizetype pos) const {
  const qsizetype size = buffer_.Size();
  if (pos >= size) return size;
  const QString window = buffer_.Mid(pos, kSearchWindow);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
  finder.setPosition(0);
  const qsizetype next = finder.toNextBoundary();
  return next > 0 ? pos + next : pos + window.size();
}

qsizetype TextView::PreviousCharacter(qsizetype pos) const {
  if (pos <= 0) return 0;
  const qsizetype start = std::max<qsizetype>(0, pos - kSearchWindow);
  const QString window = buffer_.Mid(start, pos - start);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
  finder.setPosition(window.size());
  const qsizetype previous = finder.toPreviousBoundary();
  return start + std::max<qsizetype>(0, previous);
}

qsizetype TextView::ClampCaret(qsizetype pos) const {
  pos = std::clamp<qsizetype>(pos, 0, buffer_.Size());
  if (pos == 0 || pos == buffer_.Size()) return pos;
  const qsizetype start = std::max<qsizetype>(0, pos - kSearchWindow);
  const QString window = buffer_.Mid(start, std::min(buffer_.Size(), pos + kSearchWindow) - start);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
  finder.setPosition(pos - start);
  if (finder.isAtBoundary()) return pos;
  return start + std::max<qsizetype>(0, finder.toPreviousBoundary());
}

// Ctrl+Right: behind the word (or run of other characters) and the spaces after it.
qsizetype TextView::NextWord(qsizetype pos) const {
  const qsizetype size = buffer_.Size();
  if (pos >= size) return size;
  const WordClass at = ClassOf(buffer_.At(pos));
  if (at != WordClass::Space) {
    while (pos < size && ClassOf(buffer_.At(pos)) == at) ++pos;
  }
  while (pos < size && ClassOf(buffer_.At(pos)) == WordClass::Space) ++pos;
  return pos == size ? pos : NextCharacter(PreviousCharacter(pos)) > pos ? ClampCaret(pos) : pos;
}

qsizetype TextView::PreviousWord(qsizetype pos) const {
  if (pos <= 0) return 0;
  while (pos > 0 && ClassOf(buffer_.At(pos - 1)) == WordClass::Space) --pos;
  if (pos == 0) return 0;
  const WordClass at = ClassOf(buffer_.At(pos - 1));
  while (pos > 0 && ClassOf(buffer_.At(pos - 1)) == at) --pos;
  return ClampCaret(pos);
}

// ---------------------------------------------------------------- editing

void TextView::SetText(const QString& text) {
  CancelPreedit();
  KeepPrimarySelection();
  const TextSelection before = Selection();
  history_.Reserve();  // first: it may move the steps
  UndoStep* top = history_.Top();
  const bool merge = openCommands_ > 0 && top != nullptr && top->Kind == EditKind::Command &&
                     top->Group == commandGroup_ && top->Pos == 0 && top->Length == buffer_.Size();
  QString old = buffer_.Exchange(text);
  estimate_ = {};
  ++revision_;
  if (merge) {
    top->Length = text.size();
    top->After = {};
    history_.DropRedo();
  } else {
    history_.Push({0,
                   text.size(),
                   std::move(old),
                   before,
                   {},
                   EditKind::Command,
                   openCommands_ > 0 ? commandGroup_ : 0});
  }
  anchor_ = caret_ = 0;
  affinity_ = false;
  mergeable_ = false;
  preferredX_ = -1;
  try {
    ResetLines(0);
  } catch (...) {
    // What was laid out of the old text must not stay.
    lines_.clear();
    top_ = 0;
    throw;
  }
  UpdateScrollBar();
  viewport()->update();
  updateMicroFocus();
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent changed(this, 0, QString(), QString());
    QAccessible::updateAccessibility(&changed);
  }
}

void TextView::SetSelection(qsizetype anchor, qsizetype caret) {
  CancelPreedit();
  anchor_ = ClampCaret(anchor);
  caret_ = ClampCaret(caret);
  affinity_ = false;
  mergeable_ = false;
  preferredX_ = -1;
  ScrollToCaret();
  SelectionChanged();
}

QString TextView::SelectedText() const {
  const qsizetype start = std::min(anchor_, caret_);
  return buffer_.Mid(start, std::abs(caret_ - anchor_));
}

// Replaces [Pos, Pos + Length) by With as one undo step, or as part of the
// step before when it continues it (typing within a word, deleting on).
void TextView::Edit(qsizetype pos, qsizetype length, const QString& with, EditKind kind,
                    qsizetype caret_after) {
  if (length == 0 && with.isEmpty()) return;
  DropPreedit();
  KeepPrimarySelection();
  const TextSelection before = Selection();
  UndoStep* top = history_.Top();
  bool merge = false;
  if (top != nullptr && mergeable_ && top->Kind == kind) {
    if (kind == EditKind::Typing) {
      // A new word (a letter after a space) begins a new step.
      const bool new_word = pos > 0 && buffer_.At(pos - 1).isSpace() && !with.front().isSpace();
      merge = length == 0 && pos == top->Pos + top->Length && !new_word;
    } else if (kind == EditKind::Deleting) {
      merge = with.isEmpty() && top->Length == 0 && (pos + length == top->Pos || pos == top->Pos);
    }
  }
  // The commit of the composition that took the selection (any other edit
  // has dropped the pre-edit text first, and with it the chance to merge).
  if (top != nullptr && mergeable_ && top->Kind == EditKind::Composing && kind == EditKind::Other) {
    merge = true;
  }
  QString other;
  qsizetype merged_pos = pos;
  qsizetype merged_length = with.size();
  if (merge) {
    // The step's range grows by what this edit takes that it did not hold.
    const qsizetype from = std::min(pos, top->Pos);
    const qsizetype to = std::max(pos + length, top->Pos + top->Length);
    other = buffer_.Mid(from, top->Pos - from) + top->Other +
            buffer_.Mid(top->Pos + top->Length, to - top->Pos - top->Length);
    merged_pos = from;
    merged_length = to - from + with.size() - length;
  } else {
    other = buffer_.Mid(pos, length);
    history_.Reserve();
  }
  const qsizetype caret = caret_after >= 0 ? caret_after : pos + with.size();
  ReplaceInBuffer(pos, length, with);
  ++revision_;
  if (merge) {
    top->Pos = merged_pos;
    top->Length = merged_length;
    history_.SetOther(*top, std::move(other));
    top->After = {caret, caret};
    history_.DropRedo();
  } else {
    history_.Push({pos, with.size(), std::move(other), before, {caret, caret}, kind, 0});
  }
  anchor_ = caret_ = caret;
  affinity_ = false;
  mergeable_ =
      kind == EditKind::Typing || kind == EditKind::Deleting || kind == EditKind::Composing;
  preferredX_ = -1;
  TextChanged(pos, length, with.size());
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent changed(this, static_cast<int>(pos), QString(), with);
    QAccessible::updateAccessibility(&changed);
  }
}

void TextView::ApplyStep(UndoStep& step, bool undoing) {
  DropPreedit();
  KeepPrimarySelection();
  const qsizetype old_length = step.Length;
  const qsizetype new_length = step.Other.size();
  if (step.Pos == 0 && step.Length == buffer_.Size()) {
    history_.SetOther(step, buffer_.Exchange(step.Other));
    estimate_ = {};
  } else {
    QString current = buffer_.Mid(step.Pos, step.Length);
    ReplaceInBuffer(step.Pos, step.Length, step.Other);
    history_.SetOther(step, std::move(current));
  }
  step.Length = new_length;
  ++revision_;
  if (undoing) {
    history_.Undone();
  } else {
    history_.Redone();
  }
  const TextSelection selection = undoing ? step.Before : step.After;
  anchor_ = std::clamp<qsizetype>(selection.Anchor, 0, buffer_.Size());
  caret_ = std::clamp<qsizetype>(selection.Caret, 0, buffer_.Size());
  affinity_ = false;
  mergeable_ = false;
  preferredX_ = -1;
  TextChanged(step.Pos, old_length, new_length);
}

void TextView::Undo() {
  if (!readOnly_ && history_.CanUndo()) ApplyStep(history_.NextUndo(), true);
}

void TextView::Redo() {
  if (!readOnly_ && history_.CanRedo()) ApplyStep(history_.NextRedo(), false);
}

// The first line that a change at Pos lays out anew: the one before the
// line that holds Pos, which may take the first word of the changed one.
std::size_t TextView::FirstChangedLine(qsizetype pos) const {
  const auto changed = std::lower_bound(lines_.cbegin(), lines_.cend(), pos,
                                        [](const Line& line, qsizetype p) { return line.End < p; });
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (changed - lines_.cbegin()) - 1));
}

// Lines Keep (below the top line) and on, laid out again: only as many as
// the viewport shows below the lines above them.
void TextView::LayOutAgainFrom(std::size_t keep) {
  const auto wanted = static_cast<qsizetype>(top_) + ViewLines() + 2 - static_cast<qsizetype>(keep);
  Lines more = LinesDown(lines_[keep].Start, std::max<qsizetype>(2, wanted));
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(keep), lines_.end());
  lines_.insert(lines_.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}

// After [Pos, Pos + Old) became New characters long: the lines up to just
// before the change stay, the rest is laid out again from there.
void TextView::TextChanged(qsizetype pos, qsizetype old_length, qsizetype new_length) {
  const std::size_t keep = FirstChangedLine(pos);
  const qsizetype top = lines_.empty() ? 0 : lines_[top_].Start;
  const auto valid_start = [this](qsizetype start) {
    return start <= buffer_.ParagraphEnd(buffer_.ParagraphOf(start));
  };
  try {
    if (keep > top_) {
      LayOutAgainFrom(keep);
    } else if (top <= pos && valid_start(top)) {
      Lines more = LinesDown(top, ViewLines() + 2);
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(top_), lines_.end());
      lines_.insert(lines_.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
    } else {
      const qsizetype moved = top >= pos + old_length ? top + new_length - old_length : pos;
      ResetLines(valid_start(moved) ? moved : LineStartFor(moved));
    }
  } catch (...) {
    // The text has changed; what was laid out of the old one must not stay.
    lines_.clear();
    top_ = 0;
    throw;
  }
  ScrollToCaret();
  SelectionChanged();
}

void TextView::Insert(const QString& text, EditKind kind) {
  if (readOnly_) return;
  const qsizetype start = std::min(anchor_, caret_);
  const qsizetype length = std::abs(caret_ - anchor_);
  // A typed key that does not fit is refused whole; a paste is cut to fit.
  const QString fitting = Fitting(text, length, kind != EditKind::Other || text == u"\r\n");
  if (fitting.isEmpty()) return;
  Edit(start, length, fitting, HasSelection() ? EditKind::Other : kind);
}

void TextView::InsertFromClipboard(const QString& text) {
  if (text.isEmpty()) return;
  Insert(FromClipboard(text), EditKind::Other);
}

void TextView::RemoveTo(qsizetype pos) {
  if (readOnly_) return;
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  if (pos == caret_) return;
  Edit(std::min(pos, caret_), std::abs(pos - caret_), QString(), EditKind::Deleting);
}

void TextView::ReplaceRange(qsizetype pos, qsizetype length, const QString& with) {
  if (readOnly_) return;
  CancelPreedit();
  const qsizetype from = ClampCaret(pos);
  const qsizetype to = std::max(from, ClampCaret(pos + std::max<qsizetype>(0, length)));
  Edit(from, to - from, with, EditKind::Other);
}

void TextView::DeleteSelection() {
  if (readOnly_ || !HasSelection()) return;
  Edit(std::min(anchor_, caret_), std::abs(caret_ - anchor_), QString(), EditKind::Other);
}

QMimeData* TextView::MimeForSelection() const {
  return new FixedTextMime(ForClipboard(SelectedText()));
}

void TextView::Copy() const {
  if (!HasSelection()) return;
  QGuiApplication::clipboard()->setMimeData(MimeForSelection(), QClipboard::Clipboard);
}

void TextView::Cut() {
  if (readOnly_ || !HasSelection()) return;
  Copy();
  DeleteSelection();
}

void TextView::Paste() {
  InsertFromClipboard(PastedText(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)));
}

// The view stays where it is, as in other text areas: selecting all is no
// reason to jump to the end.
void TextView::SelectAll() {
  DropPreedit();
  anchor_ = 0;
  caret_ = buffer_.Size();
  affinity_ = false;
  mergeable_ = false;
  SelectionChanged();
  OfferPrimarySelection();
}

void TextView::MoveCaret(qsizetype pos, bool select, bool affinity) {
  DropPreedit();
  caret_ = pos;
  if (!select) anchor_ = pos;
  affinity_ = affinity;
  mergeable_ = false;
  preferredX_ = -1;
  ScrollToCaret();
  SelectionChanged();
  if (select) OfferPrimarySelection();
}

void TextView::MoveVertically(qsizetype count, bool select) {
  qsizetype index = CaretLine();
  if (index < 0) return;
  qreal x = preferredX_;
  if (x < 0) {
    const Line& line = lines_[static_cast<std::size_t>(index)];
    x = line.Layout->lineAt(line.Index)
            .cursorToX(LayoutIndex(*line.Layout, line.LayoutStart, caret_));
  }
  if (count < 0) {
    const auto before = static_cast<qsizetype>(lines_.size());
    EnsureAbove(static_cast<qsizetype>(top_) - index - count + 1);
    index += static_cast<qsizetype>(lines_.size()) - before;
  } else {
    std::size_t keep_top = top_;
    top_ = static_cast<std::size_t>(index);
    EnsureBelow(count + 1);
    top_ = keep_top;
  }
  const qsizetype target = index + count;
  if (target < 0) {
    MoveCaret(0, select);
    return;
  }
  if (target >= static_cast<qsizetype>(lines_.size())) {
    MoveCaret(buffer_.Size(), select);
    return;
  }
  const Line& line = lines_[static_cast<std::size_t>(target)];
  qsizetype pos =
      TextPosition(*line.Layout, line.LayoutStart, line.Layout->lineAt(line.Index).xToCursor(x));
  pos = std::clamp(pos, line.Start, line.End);
  MoveCaret(pos, select, pos == line.End && !line.EndsParagraph);
  preferredX_ = x;
}

void TextView::SelectionChanged() {
  RestartBlink();
  viewport()->update();
  updateMicroFocus();
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, static_cast<int>(caret_));
    QAccessible::updateAccessibility(&moved);
    if (HasSelection()) {
      QAccessibleTextSelectionEvent selected(this, static_cast<int>(std::min(anchor_, caret_)),
                                             static_cast<int>(std::max(anchor_, caret_)));
      QAccessible::updateAccessibility(&selected);
    }
  }
}

void TextView::OfferPrimarySelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!HasSelection() || !clipboard->supportsSelection()) return;
  auto* mime =
      new PrimaryMime(this, revision_, std::min(anchor_, caret_), std::abs(caret_ - anchor_));
  primary_ = mime;
  clipboard->setMimeData(mime, QClipboard::Selection);
}

void TextView::KeepPrimarySelection() {
  auto* mime = static_cast<PrimaryMime*>(primary_.data());
  if (mime != nullptr && mime->Fresh(revision_) &&
      QGuiApplication::clipboard()->mimeData(QClipboard::Selection) == mime) {
    mime->Fix();
  }
}

// ---------------------------------------------------------------- keyboard

namespace {

enum class Action : std::uint8_t { None, Undo, Redo, Cut, Copy, Paste, SelectAll };

bool IsModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      return true;
    default:
      return false;
  }
}

Action ActionFor(const QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  struct Binding {
    Qt::KeyboardModifiers modifiers;
    int key;
    Action action;
  };
  static const Binding bindings[] = {
      {Qt::ControlModifier, Qt::Key_Z, Action::Undo},
      {Qt::ControlModifier, Qt::Key_Y, Action::Redo},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z, Action::Redo},
      {Qt::ControlModifier, Qt::Key_X, Action::Cut},
      {Qt::ShiftModifier, Qt::Key_Delete, Action::Cut},
      {Qt::ControlModifier, Qt::Key_C, Action::Copy},
      {Qt::ControlModifier, Qt::Key_Insert, Action::Copy},
      {Qt::ControlModifier, Qt::Key_V, Action::Paste},
      {Qt::ShiftModifier, Qt::Key_Insert, Action::Paste},
      {Qt::ControlModifier, Qt::Key_A, Action::SelectAll},
  };
  const auto* found = std::find_if(std::begin(bindings), std::end(bindings), [&](const Binding& b) {
    return b.key == key && b.modifiers == modifiers;
  });
  return found == std::end(bindings) ? Action::None : found->action;
}

}  // namespace

bool TextView::HandleShortcut(QKeyEvent* event) {
  switch (ActionFor(event)) {
    case Action::None:
      return false;
    case Action::Undo:
      Undo();
      break;
    case Action::Redo:
      Redo();
      break;
    case Action::Cut:
      Cut();
      break;
    case Action::Copy:
      Copy();
      break;
    case Action::Paste:
      Paste();
      break;
    case Action::SelectAll:
      SelectAll();
      break;
  }
  event->accept();
  return true;
}

bool TextView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    try {
      auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
      if (ActionFor(key) != Action::None ||
          ((modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) &&
           IsTypedText(key->text()))) {
        event->accept();
        return true;
      }
    } catch (...) {
      Failed();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void TextView::keyPressEvent(QKeyEvent* event) try {
  if (!IsModifierKey(event->key())) EndPreedit();
  if (HandleShortcut(event)) return;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool shift = (modifiers & Qt::ShiftModifier) != 0;
  const bool control = (modifiers & Qt::ControlModifier) != 0;
  const qsizetype start = std::min(anchor_, caret_);
  const qsizetype end = std::max(anchor_, caret_);
  switch (event->key()) {
    case Qt::Key_Left:
      if (control) {
        MoveCaret(PreviousWord(caret_), shift);
      } else {
        MoveCaret(HasSelection() && !shift ? start : PreviousCharacter(caret_), shift);
      }
      return;
    case Qt::Key_Right:
      if (control) {
        MoveCaret(NextWord(caret_), shift);
      } else {
        MoveCaret(HasSelection() && !shift ? end : NextCharacter(caret_), shift);
      }
      return;
    case Qt::Key_Up:
      MoveVertically(-1, shift);
      return;
    case Qt::Key_Down:
      MoveVertically(1, shift);
      return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const bool down = event->key() == Qt::Key_PageDown;
      const qsizetype count = down ? PageLines(true, 1) : -PageLines(false, 1);
      const qreal x = preferredX_;
      ScrollLines(count);
      preferredX_ = x;
      MoveVertically(count, shift);
      return;
    }
    case Qt::Key_Home:
      if (control) {
        MoveCaret(0, shift);
      } else if (const qsizetype index = CaretLine(); index >= 0) {
        MoveCaret(lines_[static_cast<std::size_t>(index)].Start, shift);
      }
      return;
    case Qt::Key_End:
      if (control) {
        MoveCaret(buffer_.Size(), shift);
      } else if (const qsizetype index = CaretLine(); index >= 0) {
        const Line& line = lines_[static_cast<std::size_t>(index)];
        MoveCaret(line.End, shift, !line.EndsParagraph);
      }
      return;
    case Qt::Key_Backspace:
      RemoveTo(control ? PreviousWord(caret_) : PreviousCharacter(caret_));
      return;
    case Qt::Key_Delete:
      RemoveTo(control ? NextWord(caret_) : NextCharacter(caret_));
      return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Here only when the view wants tabs (focusNextPrevChild).
      if (wantTabs_ && !control) {
        if (event->key() == Qt::Key_Tab) Insert(QStringLiteral("\t"), EditKind::Typing);
        return;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!control) {
        Insert(QStringLiteral("\r\n"), EditKind::Other);
        return;
      }
      break;
    default:
      break;
  }
  if (!control && IsTypedText(event->text())) {
    Insert(event->text(), EditKind::Typing);
    return;
  }
  event->ignore();
} catch (...) {
  Failed();
}

// ---------------------------------------------------------------- input methods

void TextView::inputMethodEvent(QInputMethodEvent* event) try {
  event->accept();
  if (readOnly_) {
    DropPreedit();
    return;
  }
  const bool shown = !preedit_.isEmpty();
  const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
  if (shown) {
    preedit_.clear();
    // Gone from the lines before the commit changes the text.
    if (commits) PreeditChanged();
  }
  if (commits) {
    Commit(*event);
  } else if (!event->preeditString().isEmpty() && HasSelection()) {
    // Composing replaces the selection, as typing does: it goes as the
    // pre-edit text appears, and the commit joins its undo step.
    Edit(std::min(anchor_, caret_), std::abs(caret_ - anchor_), QString(), EditKind::Composing);
  }
  SetPreedit(*event, shown && !commits);
} catch (...) {
  Failed();
}

// The commit replaces the selection, and the range that the replacement
// start and length give relative to the caret once the selection is gone, as
// in Qt's own editors; all in one edit.
void TextView::Commit(const QInputMethodEvent& event) {
  const qsizetype start = std::min(anchor_, caret_);
  const qsizetype end = std::max(anchor_, caret_);
  const qsizetype selected = end - start;
  // The replaced range [From, To) in the text without the selection.
  const qsizetype rest = buffer_.Size() - selected;
  const qsizetype from = std::clamp<qsizetype>(start + event.replacementStart(), 0, rest);
  const qsizetype to = std::clamp<qsizetype>(from + event.replacementLength(), from, rest);
  const QString commit = Fitting(event.commitString(), selected + to - from, false);
  // The same in the text with the selection, which starts at Start.
  const auto held = [start, selected](qsizetype pos) { return pos < start ? pos : pos + selected; };
  const qsizetype first = std::min(from, start);
  const qsizetype last = std::max(held(to), end);
  QString with = buffer_.Mid(first, start - first) + buffer_.Mid(end, last - end);
  with.replace(from - first, to - from, commit);
  // The caret goes behind the commit; with none, it stays where it was.
  qsizetype caret = from + commit.size();
  if (commit.isEmpty()) caret = start <= from ? start : start >= to ? start - (to - from) : from;
  if (last > first || !with.isEmpty()) Edit(first, last - first, with, EditKind::Other, caret);
}

// Relayout: the lines still show the pre-edit text that was.
void TextView::SetPreedit(const QInputMethodEvent& event, bool relayout) {
  preedit_ = event.preeditString();
  preeditPos_ = caret_;
  preeditCursor_ = static_cast<int>(preedit_.size());
  preeditCaretShown_ = true;
  preeditFormats_.clear();
  const auto size = static_cast<int>(preedit_.size());
  for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor) {
      preeditCursor_ = std::clamp(attribute.start, 0, size);
      preeditCaretShown_ = attribute.length != 0;
    } else if (attribute.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
      const int from = std::clamp(attribute.start, 0, size);
      const int to = std::clamp(attribute.start + attribute.length, from, size);
      if (format.isValid() && to > from) preeditFormats_.append({from, to - from, format});
    }
  }
  if (relayout || !preedit_.isEmpty()) PreeditChanged();
  updateMicroFocus();
}

// The lines are laid out again with or without the pre-edit text, from the
// line before the one at its place (which may take its first word), as for
// typing there; the lines before show nothing of it.
void TextView::PreeditChanged() {
  const std::size_t keep = FirstChangedLine(preeditPos_);
  try {
    if (keep > top_) {
      LayOutAgainFrom(keep);
    } else {
      ResetLines(lines_.empty() ? 0 : lines_[top_].Start);
    }
  } catch (...) {
    lines_.clear();
    top_ = 0;
    throw;
  }
  ScrollToCaret();
  RestartBlink();
}

void TextView::DropPreedit() {
  if (preedit_.isEmpty()) return;
  mergeable_ = false;
  preedit_.clear();
  preeditFormats_.clear();
  PreeditChanged();
  updateMicroFocus();
}

void TextView::EndPreedit() {
  if (preedit_.isEmpty()) return;
  // The input method commits what it shows (an event that comes back here)
  // or keeps it; what is left is no longer shown.
  QGuiApplication::inputMethod()->commit();
  DropPreedit();
}

void TextView::CancelPreedit() {
  if (preedit_.isEmpty()) return;
  DropPreedit();
  QGuiApplication::inputMethod()->reset();
}

void TextView::SetReadOnly(bool on) {
  readOnly_ = on;
  if (on) CancelPreedit();
  setAttribute(Qt::WA_InputMethodEnabled, !on);
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const try {
  auto* self = const_cast<TextView*>(this);
  // The text around the caret: within its paragraph and a window, without
  // parting a surrogate pair.
  const qsizetype size = buffer_.Size();
  const auto parts_pair = [this, size](qsizetype pos) {
    return pos > 0 && pos < size && buffer_.At(pos).isLowSurrogate() &&
           buffer_.At(pos - 1).isHighSurrogate();
  };
  const qsizetype paragraph = buffer_.ParagraphOf(caret_);
  qsizetype from = std::max(buffer_.ParagraphStart(paragraph), caret_ - kSearchWindow);
  qsizetype to = std::min(buffer_.ParagraphEnd(paragraph), caret_ + kSearchWindow);
  if (parts_pair(from)) --from;
  if (parts_pair(to)) ++to;
  switch (query) {
    case Qt::ImEnabled:
      return isEnabled() && !readOnly_;
    case Qt::ImReadOnly:
      return readOnly_;
    case Qt::ImHints:
      return static_cast<int>(inputMethodHints() | Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
      return QRect(self->CaretRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle: {
      if (!preedit_.isEmpty() || !HasSelection()) {
        return QRect(self->CaretRect().translated(viewport()->pos()));
      }
      const QRect anchor = self->CharacterRect(anchor_);
      if (anchor.isEmpty()) return QRect();
      return QRect(anchor.left() - 1, anchor.top(), 3, anchor.height())
          .translated(viewport()->pos());
    }
    case Qt::ImFont:
      return font();
    case Qt::ImMaximumTextLength:
      return maxLength_ > 0 ? QVariant(maxLength_) : QVariant();
    case Qt::ImCursorPosition:
      return static_cast<int>(caret_ - from);
    case Qt::ImAnchorPosition:
      return static_cast<int>(std::clamp(anchor_, from, to) - from);
    case Qt::ImSurroundingText:
      return buffer_.Mid(from, to - from);
    case Qt::ImCurrentSelection:
      return SelectedText();
    case Qt::ImAbsolutePosition:
      return static_cast<qlonglong>(caret_);
    case Qt::ImTextBeforeCursor: {
      // Across line breaks: empty only at the text's start (and end).
      qsizetype before = std::max<qsizetype>(0, caret_ - kSearchWindow);
      if (parts_pair(before)) --before;
      return buffer_.Mid(before, caret_ - before);
    }
    case Qt::ImTextAfterCursor: {
      qsizetype after = std::min(size, caret_ + kSearchWindow);
      if (parts_pair(after)) ++after;
      return buffer_.Mid(caret_, after - caret_);
    }
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
} catch (...) {
  const_cast<TextView*>(this)->Failed();
  return {};
}

// ---------------------------------------------------------------- mouse

void TextView::mousePressEvent(QMouseEvent* event) try {
  EndPreedit();
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::MiddleButton) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
      const QString text = PastedText(clipboard->mimeData(QClipboard::Selection));
      const qsizetype pos = PositionAt(point);
      MoveCaret(pos, false, affinity_);
      InsertFromClipboard(text);
    }
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const qsizetype pos = PositionAt(point);
  const bool affinity = affinity_;
  const bool triple = tripleClick_.isActive() &&
                      (point - pressPoint_).manhattanLength() < QApplication::startDragDistance();
  pressPoint_ = point;
  lastMouse_ = point;
  if (triple) {
    tripleClick_.stop();
    clicks_ = 3;
    const qsizetype paragraph = buffer_.ParagraphOf(pos);
    wordAnchorStart_ = buffer_.ParagraphStart(paragraph);
    wordAnchorEnd_ = buffer_.ParagraphEnd(paragraph);
    anchor_ = wordAnchorStart_;
    MoveCaret(wordAnchorEnd_, true);
    selecting_ = true;
    return;
  }
  clicks_ = 1;
  const qsizetype start = std::min(anchor_, caret_);
  const qsizetype end = std::max(anchor_, caret_);
  if (!shift && HasSelection() && pos >= start && pos < end) {
    mayDrag_ = true;
    return;
  }
  MoveCaret(pos, shift, affinity);
  selecting_ = true;
} catch (...) {
  Failed();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) try {
  // Another button pressed twice in quick succession presses twice: two
  // middle clicks paste twice.
  if (event->button() != Qt::LeftButton) {
    mousePressEvent(event);
    return;
  }
  EndPreedit();
  const qsizetype pos = PositionAt(event->position().toPoint());
  qsizetype start = pos;
  qsizetype end = pos;
  const qsizetype size = buffer_.Size();
  if (pos < size || pos > 0) {
    const qsizetype at = pos < size ? pos : pos - 1;
    const WordClass word = ClassOf(buffer_.At(at));
    start = at;
    end = at;
    while (start > 0 && ClassOf(buffer_.At(start - 1)) == word) --start;
    while (end < size && ClassOf(buffer_.At(end)) == word) ++end;
    start = ClampCaret(start);
  }
  clicks_ = 2;
  wordAnchorStart_ = start;
  wordAnchorEnd_ = end;
  anchor_ = start;
  MoveCaret(end, true);
  selecting_ = true;
  mayDrag_ = false;
  pressPoint_ = event->position().toPoint();
  tripleClick_.start(QApplication::doubleClickInterval(), this);
} catch (...) {
  Failed();
}

void TextView::mouseMoveEvent(QMouseEvent* event) try {
  const QPoint point = event->position().toPoint();
  lastMouse_ = point;
  if (mayDrag_ && (event->buttons() & Qt::LeftButton) != 0 &&
      (point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
    mayDrag_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(MimeForSelection());
    const qsizetype start = std::min(anchor_, caret_);
    const qsizetype length = std::abs(caret_ - anchor_);
    // A move within the view is done by the drop; a move elsewhere takes the
    // text out. A read-only view lends a copy only.
    const Qt::DropAction done = readOnly_
                                    ? drag->exec(Qt::CopyAction)
                                    : drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (done == Qt::MoveAction && drag->target() != viewport() && drag->target() != this) {
      Edit(start, length, QString(), EditKind::Other);
    }
    return;
  }
  if (!selecting_ || (event->buttons() & Qt::LeftButton) == 0) return;
  const int height = viewport()->height();
  autoScrollDirection_ = point.y() < 0 ? -1 : point.y() >= height ? 1 : 0;
  if (autoScrollDirection_ != 0) {
    if (!autoScroll_.isActive()) autoScroll_.start(50, this);
  } else {
    autoScroll_.stop();
  }
  const QPoint inside(point.x(), std::clamp(point.y(), 0, std::max(0, height - 1)));
  qsizetype pos = PositionAt(inside);
  const bool affinity = affinity_;
  if (clicks_ >= 2) {
    // Word or line granularity: the anchor's unit stays selected.
    if (pos < wordAnchorStart_) {
      anchor_ = wordAnchorEnd_;
      pos = clicks_ == 3 ? buffer_.ParagraphStart(buffer_.ParagraphOf(pos))
                         : PreviousWord(pos + 1 <= buffer_.Size() ? NextCharacter(pos) : pos);
    } else {
      anchor_ = wordAnchorStart_;
      pos = std::max(pos, wordAnchorEnd_);
    }
  }
  MoveCaret(pos, true, affinity);
} catch (...) {
  Failed();
}

void TextView::mouseReleaseEvent(QMouseEvent* event) try {
  if (event->button() != Qt::LeftButton) return;
  autoScroll_.stop();
  if (mayDrag_) {
    mayDrag_ = false;
    MoveCaret(PositionAt(event->position().toPoint()), false, affinity_);
  }
  selecting_ = false;
  OfferPrimarySelection();
} catch (...) {
  Failed();
}

void TextView::wheelEvent(QWheelEvent* event) try {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  const int lines = QApplication::wheelScrollLines() * delta / 120;
  ScrollLines(lines != 0 ? -lines : (delta > 0 ? -1 : 1));
  event->accept();
} catch (...) {
  Failed();
}

// ---------------------------------------------------------------- drag and drop

void TextView::dragEnterEvent(QDragEnterEvent* event) try {
  if (!readOnly_ && HasPastableText(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
} catch (...) {
  Failed();
}

void TextView::dragMoveEvent(QDragMoveEvent* event) try {
  if (!HasPastableText(event->mimeData())) {
    event->ignore();
    return;
  }
  dropCaret_ = PositionAt(event->position().toPoint());
  event->acceptProposedAction();
  viewport()->update();
} catch (...) {
  Failed();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*) try {
  dropCaret_ = -1;
  viewport()->update();
} catch (...) {
  Failed();
}

void TextView::dropEvent(QDropEvent* event) try {
  EndPreedit();
  dropCaret_ = -1;
  if (readOnly_ || !HasPastableText(event->mimeData())) return;
  const qsizetype pos = PositionAt(event->position().toPoint());
  const qsizetype start = std::min(anchor_, caret_);
  const qsizetype end = std::max(anchor_, caret_);
  const bool inside = event->source() == this || event->source() == viewport();
  if (inside && pos >= start && pos <= end) {
    event->ignore();
    return;
  }
  const bool move = inside && event->dropAction() == Qt::MoveAction;
  // Within the view the selection moves or is copied as it is, not as a
  // paste would change it; a drop from elsewhere goes in like a paste.
  const QString text =
      Fitting(inside ? SelectedText() : FromClipboard(PastedText(event->mimeData())),
              move ? end - start : 0, false);
  if (text.isEmpty()) return;
  if (!move) {
    Edit(pos, 0, text, EditKind::Other);
    anchor_ = pos;
  } else if (pos < start) {
    // Moving within the text: out and in as one edit, whole or not at all.
    Edit(pos, end - pos, text + buffer_.Mid(pos, start - pos), EditKind::Other, pos + text.size());
    anchor_ = pos;
  } else {
    Edit(start, pos - start, buffer_.Mid(end, pos - end) + text, EditKind::Other);
    anchor_ = pos - (end - start);
  }
  if (move) event->setDropAction(Qt::CopyAction);  // the source deletes nothing more
  SelectionChanged();
  event->accept();
} catch (...) {
  Failed();
}

// ---------------------------------------------------------------- menu, focus, caret

QMenu* TextView::CreateContextMenu() {
  auto* menu = new QMenu(this);
  const auto add = [this, menu](const QString& text, const QString& keys, bool enabled,
                                auto&& what) {
    QAction* action = menu->addAction(text + u'\t' + keys);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, menu, Guarded(what));
    return action;
  };
  const bool selection = HasSelection();
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  const bool can_paste = HasPastableText(clip);
  const bool editable = !readOnly_;
  add(QStringLiteral("R\u00fcckg\u00e4ngig"), QStringLiteral("Strg+Z"), editable && CanUndo(),
      [this] { Undo(); });
  add(QStringLiteral("Wiederherstellen"), QStringLiteral("Strg+Y"), editable && CanRedo(),
      [this] { Redo(); });
  menu->addSeparator();
  add(QStringLiteral("Ausschneiden"), QStringLiteral("Strg+X"), editable && selection,
      [this] { Cut(); });
  add(QStringLiteral("Kopieren"), QStringLiteral("Strg+C"), selection, [this] { Copy(); });
  add(QStringLiteral("Einf\u00fcgen"), QStringLiteral("Strg+V"), editable && can_paste,
      [this] { Paste(); });
  add(QStringLiteral("L\u00f6schen"), QStringLiteral("Entf"), editable && selection,
      [this] { DeleteSelection(); });
  menu->addSeparator();
  add(QStringLiteral("Alles markieren"), QStringLiteral("Strg+A"),
      buffer_.Size() > 0 &&
          !(std::min(anchor_, caret_) == 0 && std::max(anchor_, caret_) == buffer_.Size()),
      [this] { SelectAll(); });
  return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent* event) try {
  EndPreedit();
  QMenu* menu = CreateContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
} catch (...) {
  Failed();
}

void TextView::focusInEvent(QFocusEvent* event) try {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
  viewport()->update();
} catch (...) {
  Failed();
}

void TextView::focusOutEvent(QFocusEvent* event) try {
  QAbstractScrollArea::focusOutEvent(event);
  // Qt has asked the input method to commit before the focus moved; a
  // popup (a menu) leaves the pre-edit text as it is.
  if (event->reason() != Qt::PopupFocusReason) DropPreedit();
  blink_.stop();
  caretShown_ = false;
  viewport()->update();
} catch (...) {
  Failed();
}

void TextView::RestartBlink() {
  if (!hasFocus()) return;
  const int period = QGuiApplication::styleHints()->cursorFlashTime();
  caretShown_ = true;
  if (period >= 2) {
    blink_.start(period / 2, this);
  } else {
    blink_.stop();
  }
  UpdateCaret();
}

// Only the caret's rectangle is painted again.
void TextView::UpdateCaret() {
  const QRect caret = CaretRect();
  if (!caret.isEmpty()) viewport()->update(caret);
}

void TextView::timerEvent(QTimerEvent* event) try {
  if (event->timerId() == blink_.timerId()) {
    caretShown_ = !caretShown_;
    UpdateCaret();
  } else if (event->timerId() == autoScroll_.timerId()) {
    ScrollLines(autoScrollDirection_);
    const int height = viewport()->height();
    const QPoint inside(lastMouse_.x(), std::clamp(lastMouse_.y(), 0, std::max(0, height - 1)));
    const qsizetype pos = PositionAt(inside);
    MoveCaret(pos, true, affinity_);
  } else if (event->timerId() == tripleClick_.timerId()) {
    tripleClick_.stop();
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
} catch (...) {
  Failed();
}

}  // namespace forms::backend
