#pragma once

// The text of the text view: one exact UTF-16 string and the index of its
// paragraphs. A paragraph ends at CR LF, at a lone CR, at a lone LF, at
// U+2028 or at U+2029; no other character ends one.
//
// Every change has the strong guarantee: when it throws (out of memory), the
// text and the index are as they were.

#include <QList>
#include <QString>
#include <QStringView>

namespace forms::backend {

class TextBuffer {
 public:
  TextBuffer() : starts_{0} {}

  const QString& Text() const { return text_; }
  qsizetype Size() const { return text_.size(); }
  QChar At(qsizetype i) const { return text_.at(i); }

  qsizetype ParagraphCount() const { return starts_.size(); }
  // The paragraph that holds position Pos: its start <= Pos < next start
  // (the last one also holds the end of the text).
  qsizetype ParagraphOf(qsizetype Pos) const;
  qsizetype ParagraphStart(qsizetype Paragraph) const { return starts_.at(Paragraph); }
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
  QString text_;
  QList<qsizetype> starts_;  // paragraph starts, ascending, starts_[0] == 0
};

}  // namespace forms::backend
