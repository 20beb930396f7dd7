#pragma once

// The editor on Qt: a QAbstractScrollArea that shows the core's document
// (Document.h) through its line layout (LineLayout.h), with QTextLayout
// laying out the pieces. The view turns Qt's events into the core's commands
// and edits, and the core tells it through its watcher what changed. Here are
// what only Qt has: painting, scroll bars, the clipboard and drag and drop,
// input methods, accessibility, focus and the caret.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "Document.h"
#include "LineLayout.h"
#include "TextLayout.h"

class QInputMethodEvent;
class QMenu;
class QMimeData;

namespace textedit::qt {

class TextView final : public QAbstractScrollArea, private DocumentWatcher {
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
  void SetMaxLength(int Units) { document_.SetMaxLength(Units); }

  // The whole content, exactly as held, without a copy: valid until the
  // next change of the text (copy it to keep it).
  QString Text() const;
  std::u16string_view Content() const { return document_.Text(); }
  // The program's write: replaces the whole content as one undo step (inside
  // a command, one step for all of the command's writes), puts the caret at
  // the start and scrolls to the top.
  void SetText(const QString& Text);
  // The same with the text in Storage's first Size units; the rest of it is
  // room for the edits to come.
  void SetText(std::u16string&& Storage, std::ptrdiff_t Size);

  textedit::Selection Selection() const { return document_.Selected(); }
  void SetSelection(std::ptrdiff_t Anchor, std::ptrdiff_t Caret);
  QString SelectedText() const;
  bool HasSelection() const { return document_.HasSelection(); }

  // Counts the changes of the text.
  std::uint64_t Revision() const { return document_.Revision(); }

  bool CanUndo() const { return document_.CanUndo(); }
  bool CanRedo() const { return document_.CanRedo(); }
  void Undo() { document_.Undo(); }
  void Redo() { document_.Redo(); }
  void Cut();
  void Copy() const;
  void Paste();
  void DeleteSelection() { document_.DeleteSelection(); }
  void SelectAll();
  // Replaces a range, clamped to the text and to whole characters, as one undo step.
  void ReplaceRange(std::ptrdiff_t Pos, std::ptrdiff_t Length, const QString& With);
  // For callers that Qt calls, such as a screen reader's edits: Body's
  // errors are handled as those of the view's own handlers, not thrown.
  void RunAsHandler(const std::function<void()>& Body);

  // While one is open, every write of SetText goes into the same undo step:
  // a window command that writes twice is undone at once.
  void BeginCommand() { document_.BeginCommand(); }
  void EndCommand() { document_.EndCommand(); }
  class Command {
   public:
    explicit Command(TextView& View) : view_(View) { view_.BeginCommand(); }
    ~Command() { view_.EndCommand(); }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

   private:
    TextView& view_;
  };

  // What is drawn: the start of every visual line in the viewport, top to
  // bottom. For tests and the accessibility interface.
  std::vector<qsizetype> VisibleLineStarts();
  // The caret's rectangle in viewport coordinates (empty when not shown).
  QRect CaretRect();
  // Position under a point of the viewport.
  std::ptrdiff_t PositionAt(QPoint Point);
  // Rectangle of the character at Pos, in viewport coordinates, when shown.
  QRect CharacterRect(std::ptrdiff_t Pos);
  // Scrolls so that Pos is shown.
  void ShowPosition(std::ptrdiff_t Pos);
  // The context menu, as the right mouse button opens it; the caller owns it.
  QMenu* CreateContextMenu();
  // Opens it at the caret, as the menu key and Shift+F10 do.
  void OpenContextMenuAtCaret();

  // Caret movement by what the user sees as one character, and by words.
  std::ptrdiff_t NextCharacter(std::ptrdiff_t Pos) const { return document_.NextCharacter(Pos); }
  std::ptrdiff_t PreviousCharacter(std::ptrdiff_t Pos) const {
    return document_.PreviousCharacter(Pos);
  }
  std::ptrdiff_t NextWord(std::ptrdiff_t Pos) const { return document_.NextWord(Pos); }
  std::ptrdiff_t PreviousWord(std::ptrdiff_t Pos) const { return document_.PreviousWord(Pos); }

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
  // The document's watcher.
  void TextChanging(ChangeCause Cause) override;
  void TextChanged(const Change& What) override;

  // Lines and scrolling (TextViewLines.cpp).
  Affinity CaretSide() const { return affinity_; }
  std::ptrdiff_t CaretLine();
  void ScrollToCaret();
  // Lays out and scrolls so that a caret at Pos would show.
  void ScrollToShow(std::ptrdiff_t Pos, Affinity Side);
  void ScrollLines(std::ptrdiff_t Count);
  void UpdateScrollBar();
  void UpdateHorizontal();
  void JumpTo(int Value);
  void ScrollBarAction(int Action);
  void ScrollBarMenu(QPoint At);

  // Input methods (TextViewInput.cpp).
  void SetPreedit(const QInputMethodEvent& Event, bool Relayout);
  void ShowPreedit();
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

  // Editing.
  void Run(textedit::Command What, bool Select);
  void MoveCaret(std::ptrdiff_t Pos, bool Select, Affinity Side = Affinity::Next);
  void MoveVertically(std::ptrdiff_t Count, bool Select);
  void InsertFromClipboard(const QString& Text);
  void SelectionChanged();

  // The clipboard (TextViewClipboard.cpp).
  void OfferPrimarySelection();
  void KeepPrimarySelection();
  QMimeData* MimeForSelection() const;

  // Keys (TextViewKeys.cpp).
  bool HandleShortcut(QKeyEvent* Event);

  // Caret blinking.
  void RestartBlink();
  void UpdateCaret();

  QtCharacterRules rules_;
  QtLayouter layouter_;
  Document document_;
  LineLayout layout_;

  bool wrap_ = true;
  bool wantTabs_ = false;
  int hOffset_ = 0;  // without word wrap: how far the view is scrolled sideways

  Affinity affinity_ = Affinity::Next;  // a caret at a soft line end shows at that line's end
  qreal preferredX_ = -1;
  QString preedit_;
  std::ptrdiff_t preeditPos_ = 0;  // where it is shown: the caret when it came
  int preeditCursor_ = 0;          // the input method's cursor inside it
  bool preeditCaretShown_ = true;
  QList<QTextLayout::FormatRange> preeditFormats_;  // positions inside it

  bool updatingBar_ = false;

  QBasicTimer blink_;
  bool caretShown_ = false;
  QBasicTimer autoScroll_;
  int autoScrollDirection_ = 0;
  QPoint lastMouse_;
  int clicks_ = 0;  // 2 after a double click, 3 after a triple click
  QBasicTimer tripleClick_;
  std::ptrdiff_t wordAnchorStart_ = 0;
  std::ptrdiff_t wordAnchorEnd_ = 0;
  bool mayDrag_ = false;
  bool selecting_ = false;
  QPoint pressPoint_;
  std::ptrdiff_t dropCaret_ = -1;

  // The primary selection is offered lazily; its text is fixed before an edit changes it.
  class PrimaryMime;
  QPointer<QMimeData> primary_;
};

}  // namespace textedit::qt
