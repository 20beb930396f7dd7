#pragma once

// The text of the text view: one exact UTF-16 string and the index of its
// paragraphs. A paragraph ends at CR LF, at a lone CR, at a lone LF, at
// U+2028 or at U+2029; no other character ends one.
//
// The characters are kept with a gap at the place of the last edit, so that
// typing in the middle of a long text moves nothing; reading the whole text
// closes the gap. Every change has the strong guarantee: when it throws (out
// of memory), the text and the index are as they were.

#include <QList>
#include <QString>
#include <QStringView>

namespace forms::backend {

class TextBuffer {
 public:
  TextBuffer() : starts_{0} {}

  // The whole text (closes the gap, which moves what lies behind it).
  const QString& Text() const;
  qsizetype Size() const { return text_.size() - gap_; }
  QChar At(qsizetype i) const { return text_.at(i < gapStart_ ? i : i + gap_); }
  QString Mid(qsizetype Pos, qsizetype Length) const;

  qsizetype ParagraphCount() const { return starts_.size(); }
  // The paragraph that holds position Pos: its start <= Pos < next start
  // (the last one also holds the end of the text).
  qsizetype ParagraphOf(qsizetype Pos) const;
  qsizetype ParagraphStart(qsizetype Paragraph) const {
    return starts_[Paragraph] + (Paragraph >= shiftFrom_ ? shift_ : 0);
  }
  // Where the paragraph's characters end, before its line break.
  qsizetype ParagraphEnd(qsizetype Paragraph) const;

  // Replaces [Pos, Pos + Length) by With.
  void Replace(qsizetype Pos, qsizetype Length, QStringView With);
  // Replaces the whole text and gives back the old one.
  QString Exchange(QString Text);

  // A position is a line break's end: the start of a paragraph other than the first.
  static bool IsBreakChar(QChar C) {
    return C == u'\r' || C == u'\n' || C == QChar::LineSeparator || C == QChar::ParagraphSeparator;
  }

 private:
  void MoveGap(qsizetype Pos) const noexcept;
  void MoveShift(qsizetype To) noexcept;

  // The characters [0, gapStart_) and [gapStart_ + gap_, text_.size()); the
  // gap between them holds nothing of the text.
  mutable QString text_;
  mutable qsizetype gapStart_ = 0;
  mutable qsizetype gap_ = 0;
  // The paragraph starts, ascending, the first 0. Those from ShiftFrom on
  // are kept without Shift, which an edit before them adds to them all: so
  // typing in one place moves no start (as the gap moves no character).
  QList<qsizetype> starts_;
  qsizetype shiftFrom_ = 1;
  qsizetype shift_ = 0;
};

}  // namespace forms::backend
