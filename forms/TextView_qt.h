#pragma once

// The multi-line text area of the Qt back end: an exact UTF-16 text that is
// laid out only as far as it is shown. A paragraph of many megabytes (one line
// of Kelto-Text) shows, scrolls and takes typing as fast as a short note:
// Qt's QTextLayout lays out the lines that are drawn, in pieces of a few
// screens, and the scroll bar's range is an estimate from the text's length.
//
// Lines wrap at word boundaries, and anywhere inside a word that does not fit.
// Laid out from a paragraph's start, the lines are those of Qt's layout of the
// whole paragraph. Far from a paragraph's start (a jump into the middle of a
// long line) the layout starts at a word near the target instead, so that the
// paragraph before it need not be laid out.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "TextBuffer_qt.h"
#include "UndoHistory_qt.h"

class QInputMethodEvent;
class QMenu;
class QMimeData;

namespace forms::backend {

class TextView final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TextView(QWidget* Parent = nullptr);
  ~TextView() override;

  // Off: a line breaks only at its line breaks and the view scrolls sideways.
  void SetWordWrap(bool On);
  // Tab inserts a tab instead of moving the focus.
  void SetWantTabs(bool On) { wantTabs_ = On; }
  // Keys, pastes and input methods change nothing; the program's writes do.
  void SetReadOnly(bool On);
  // The most UTF-16 code units that typing and pasting leave; 0: no limit.
  void SetMaxLength(int Units) { maxLength_ = Units; }

  // The whole content, exactly as held.
  const QString& Text() const { return buffer_.Text(); }
  // The program's write: replaces the whole content as one undo step (inside
  // a window command, one step for all of the command's writes), puts the
  // caret at the start and scrolls to the top.
  void SetText(const QString& Text);

  TextSelection Selection() const { return {anchor_, caret_}; }
  void SetSelection(qsizetype Anchor, qsizetype Caret);
  QString SelectedText() const;
  bool HasSelection() const { return anchor_ != caret_; }

  // Counts the changes of the text.
  std::uint64_t Revision() const { return revision_; }

  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }
  void Undo();
  void Redo();
  void Cut();
  void Copy() const;
  void Paste();
  void DeleteSelection();
  void SelectAll();
  // Replaces a range, clamped to the text and to whole characters, as one undo step.
  void ReplaceRange(qsizetype Pos, qsizetype Length, const QString& With);
  // For callers that Qt calls, such as a screen reader's edits: Body's
  // errors are handled as those of the view's own handlers, not thrown.
  void RunAsHandler(const std::function<void()>& Body);

  // While one exists, every write of SetText goes into the same undo step:
  // a window command that writes twice is undone at once.
  class Command {
   public:
    Command();
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
  };

  // What is drawn: the start of every visual line in the viewport, top to
  // bottom, and the line height. For tests and the accessibility interface.
  std::vector<qsizetype> VisibleLineStarts();
  // The caret's rectangle in viewport coordinates (empty when not shown).
  QRect CaretRect();
  // Position under a point of the viewport.
  qsizetype PositionAt(QPoint Point);
  // Rectangle of the character at Pos, in viewport coordinates, when shown.
  QRect CharacterRect(qsizetype Pos);
  // Scrolls so that Pos is shown.
  void ShowPosition(qsizetype Pos);
  // The context menu, as the right mouse button opens it; the caller owns it.
  QMenu* CreateContextMenu();

  // Caret movement by what the user sees as one character, and by words.
  qsizetype NextCharacter(qsizetype Pos) const;
  qsizetype PreviousCharacter(qsizetype Pos) const;
  qsizetype NextWord(qsizetype Pos) const;
  qsizetype PreviousWord(qsizetype Pos) const;

  // The pre-edit text of an input method: laid out in the line at the
  // caret as if typed there, but not part of the text until committed.
  const QString& PreeditText() const { return preedit_; }

  QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override;

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void timerEvent(QTimerEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dragLeaveEvent(QDragLeaveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void changeEvent(QEvent* Event) override;
  bool focusNextPrevChild(bool Next) override;

 private:
  // One visual line: [Start, End) of the text, drawn by line Index of Layout,
  // whose text starts at LayoutStart.
  struct Line {
    qsizetype Start = 0;
    qsizetype End = 0;
    bool EndsParagraph = false;
    std::shared_ptr<QTextLayout> Layout;
    qsizetype LayoutStart = 0;
    int Index = 0;
    qreal Height = 0;
  };
  using Lines = std::vector<Line>;

  // Layout.
  int LayoutWidth() const;
  qsizetype CharsPerLine() const;
  int ViewLines() const;
  QTextOption OptionFor(qsizetype Paragraph) const;
  void LayOut(qsizetype From, qsizetype To, bool Whole, bool At_paragraph_end, Lines& Out) const;
  Lines LinesDown(qsizetype From, qsizetype Count) const;
  Lines LinesOfPiece(qsizetype From, qsizetype To, bool To_ends_paragraph) const;
  Lines LinesUp(qsizetype To, qsizetype Count) const;
  qsizetype SyncStart(qsizetype Pos, qsizetype Floor) const;
  qsizetype LineStartFor(qsizetype Pos) const;
  void ResetLines(qsizetype Line_start);
  void EnsureBelow(qsizetype Count);
  void EnsureAbove(qsizetype Count);
  void TrimLines();
  std::size_t TopShowingAtBottom(std::size_t Index) const;
  bool AtTextEnd() const;
  // Index in lines_ of the line that shows Pos, or -1.
  qsizetype LineIndexOf(qsizetype Pos, bool Affinity = false) const;
  // Index in lines_ of the line where the caret is drawn, or -1, and At, its
  // index in that line's layout (inside the pre-edit text at its cursor).
  qsizetype CaretPlace(int* At) const;
  // Whether a line starts or ends inside the pre-edit text or just behind it,
  // where lines_ must not begin or end.
  static bool StartsInPreedit(const Line& L);
  static bool EndsInPreedit(const Line& L);
  qsizetype CaretLine();
  void ScrollToCaret();
  void ScrollLines(qsizetype Count);
  qsizetype PageLines(bool Down, qsizetype Overlap);
  qsizetype EstimatedLines(qsizetype Paragraph, qsizetype Per_line) const;
  qsizetype EstimatedLines(qsizetype From, qsizetype To, qsizetype Per_line) const;
  void ReplaceInBuffer(qsizetype Pos, qsizetype Length, QStringView With);
  void UpdateScrollBar();
  void JumpTo(int Value);
  void ScrollBarAction(int Action);
  void ScrollBarMenu(QPoint At);
  qreal LineTop(qsizetype Index) const;

  // Input methods.
  void Commit(const QInputMethodEvent& Event);
  void SetPreedit(const QInputMethodEvent& Event, bool Relayout);
  // Without the pre-edit text: Drop only stops showing it; End first asks the
  // input method to commit it (a click, a key); Cancel then tells the input
  // method that it is gone (a write of the program).
  void DropPreedit();
  void EndPreedit();
  void CancelPreedit();
  void PreeditChanged();

  // An error in one of the view's handlers: the view is made whole again,
  // the error is shown by the program's default handler, and the view goes on.
  void Failed(bool Repaint = true) noexcept;
  void Recover(bool Repaint);
  template <typename Handler>
  auto Guarded(Handler Body);

  // Editing. Caret_after: where the caret goes; -1: behind With.
  void Edit(qsizetype Pos, qsizetype Length, const QString& With, EditKind Kind,
            qsizetype Caret_after = -1);
  void ApplyStep(UndoStep& Step, bool Undoing);
  std::size_t FirstChangedLine(qsizetype Pos) const;
  void LayOutAgainFrom(std::size_t Keep);
  void TextChanged(qsizetype Pos, qsizetype Old_length, qsizetype New_length);
  void Insert(const QString& Text, EditKind Kind);
  void InsertFromClipboard(const QString& Text);
  void MoveCaret(qsizetype Pos, bool Select, bool Affinity = false);
  void MoveVertically(qsizetype Count, bool Select);
  void RemoveTo(qsizetype Pos);
  void SelectionChanged();
  void OfferPrimarySelection();
  void KeepPrimarySelection();
  QMimeData* MimeForSelection() const;
  bool HandleShortcut(QKeyEvent* Event);
  qsizetype ClampCaret(qsizetype Pos) const;
  // What of Text fits MaxLength in place of Replaced units: all, a part
  // (whole characters) or, for a key, nothing.
  QString Fitting(const QString& Text, qsizetype Replaced, bool Whole) const;
  void UpdateHorizontal();

  // Caret blinking.
  void RestartBlink();
  void UpdateCaret();

  bool wrap_ = true;
  bool wantTabs_ = false;
  bool readOnly_ = false;
  int maxLength_ = 0;
  int hOffset_ = 0;  // without word wrap: how far the view is scrolled sideways

  TextBuffer buffer_;
  UndoHistory history_;
  qsizetype anchor_ = 0;
  qsizetype caret_ = 0;
  bool affinity_ = false;  // a caret at a soft line end shows at that line's end
  bool mergeable_ = false;
  qreal preferredX_ = -1;
  QString preedit_;
  qsizetype preeditPos_ = 0;  // where it is shown: the caret when it came
  int preeditCursor_ = 0;     // the input method's cursor inside it
  bool preeditCaretShown_ = true;
  QList<QTextLayout::FormatRange> preeditFormats_;  // positions inside it

  // The scroll bar's estimate, kept as the text changes: the total, and the
  // sum over the paragraphs before At (walked on from there when asked).
  struct Estimate {
    qsizetype PerLine = -1;  // what it was made for; -1: none yet
    qsizetype Total = 0;
    qsizetype At = 0;
    qsizetype Before = 0;
  };
  Estimate estimate_;

  std::deque<Line> lines_;
  std::size_t top_ = 0;
  bool updatingBar_ = false;

  QBasicTimer blink_;
  bool caretShown_ = false;
  QBasicTimer autoScroll_;
  int autoScrollDirection_ = 0;
  QPoint lastMouse_;
  int clicks_ = 0;  // 2 after a double click, 3 after a triple click
  QBasicTimer tripleClick_;
  qsizetype wordAnchorStart_ = 0;
  qsizetype wordAnchorEnd_ = 0;
  bool mayDrag_ = false;
  bool selecting_ = false;
  QPoint pressPoint_;
  qsizetype dropCaret_ = -1;

  // The primary selection is offered lazily; its text is fixed before an edit changes it.
  class PrimaryMime;
  QPointer<QMimeData> primary_;
  std::uint64_t revision_ = 0;

  static std::uint64_t openCommands_;
  static std::uint64_t commandGroup_;
};

}  // namespace forms::backend
