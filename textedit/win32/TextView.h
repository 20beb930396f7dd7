#pragma once

// The editor on Windows: a child window of a class of our own that shows
// the core's document (Document.h) through its line layout (LineLayout.h),
// with Uniscribe laying out the pieces (TextLayout.h). It answers the
// messages of a multi-line edit control (WM_GETTEXT, EM_SETSEL, EM_UNDO,
// WM_COPY and the others), so that programs and assistive tools that talk
// to a text area as an edit control still can, and turns keys, the mouse
// and the clipboard into the core's commands and edits.
//
// The window procedure finds its object through the pointer that
// CreateWindowEx passes on and WM_NCCREATE stores.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "Document.h"
#include "LineLayout.h"
#include "TextLayout.h"
#include "TextViewAutomation.h"
#include "UiAutomation.h"

namespace textedit::win32 {

class TextViewAccessible;

class TextView final : private DocumentWatcher, public AutomationSource {
 public:
  static constexpr wchar_t kClassName[] = L"KeltoTextView";

  // The window class, registered once per process.
  static void Register();

  // A child of Parent at Bounds with control id Id, in Font (which stays
  // the caller's). Style: ES_READONLY and WS_VSCROLL are read from it.
  TextView(HWND Parent, const RECT& Bounds, int Id, DWORD Style, HFONT Font);
  ~TextView();
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;

  HWND Handle() const { return window_; }

  void SetWantTabs(bool On) { wantTabs_ = On; }
  void SetReadOnly(bool On);
  // The most UTF-16 code units that typing and pasting leave; 0: no limit.
  void SetMaxLength(std::ptrdiff_t Units) { document_.SetMaxLength(Units); }
  void SetTextColor(COLORREF Color) { textColor_ = Color; }

  // The whole content, exactly as held: valid until the next change.
  std::u16string_view Text() const { return document_.Text(); }
  // The program's write: the whole content at once as one undo step
  // (inside a command, one step for all its writes), the caret at the start.
  void SetText(std::u16string&& Storage, std::ptrdiff_t Size);
  // The same, the text put straight into the text's storage (Document::WriteText).
  void WriteText(const TextBuffer::Source& Text) { document_.WriteText(Text); }
  void BeginCommand() { document_.BeginCommand(); }
  void EndCommand() { document_.EndCommand(); }

  const Document& Content() const override { return document_; }
  // The start of every visual line in the viewport, top to bottom.
  std::vector<std::ptrdiff_t> VisibleLineStarts() override { return layout_.VisibleLineStarts(); }

  // For UI Automation: the line as shown around Pos ([start, end), the end
  // before a line break), a selection set from outside, and a range
  // scrolled into view, with its first line at the top or its last at the
  // bottom.
  std::pair<std::ptrdiff_t, std::ptrdiff_t> LineAround(std::ptrdiff_t Pos) const override;
  void SelectFromOutside(std::ptrdiff_t Anchor, std::ptrdiff_t Caret) override;
  void ShowRange(std::ptrdiff_t Start, std::ptrdiff_t End, bool AlignToTop) override;
  // The part of each line in the viewport that [Start, End) covers, in
  // client coordinates, top to bottom; a line break has no width, and a
  // line cut by the viewport's bottom is cut there too.
  std::vector<RECT> LineRects(std::ptrdiff_t Start, std::ptrdiff_t End) override;
  // Raises UI Automation's selection event where a client listens, when
  // the caret or the selection has moved since the last call.
  void ReportSelection();
  // The position nearest to a point of the client area.
  std::ptrdiff_t PositionFor(POINT Client) override;
  // UI Automation's provider of the text area (made when first asked for),
  // with a reference for the caller; the one WM_GETOBJECT hands out.
  IRawElementProviderSimple* AutomationProvider();

  // Called with the error of one of the window's handlers (the handler has
  // made the view whole again); shows it. Without one the error is dropped.
  std::function<void(std::exception_ptr)> OnError;

 private:
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
  LRESULT EditMessage(UINT Message, WPARAM WParam, LPARAM LParam, bool& Handled);
  void Failed() noexcept;

  // The document's watcher.
  void TextChanging(ChangeCause Cause) override;
  void TextChanged(const Change& What) override;

  // Painting, scrolling, the caret.
  void Paint();
  void Resized();
  void UpdateScrollBar();
  void VerticalScroll(WORD Request);
  void ScrollLines(std::ptrdiff_t Count);
  void ScrollToCaret();
  void PlaceCaret();
  RECT CaretRect();
  std::ptrdiff_t PositionAt(POINT Point);
  void SetScrollBar(SCROLLINFO& Info);
  // The whole client area painted again, or only the rows that now show
  // something else than they showed (see Shown).
  void Invalidate();
  void Refresh();

  // Keys, characters, the mouse, the menu.
  bool KeyDown(WPARAM Virtual);
  void Character(wchar_t C);
  void Run(Command What, bool Select);
  void MoveCaret(std::ptrdiff_t Pos, bool Select, Affinity Side = Affinity::Next);
  void MoveVertically(std::ptrdiff_t Count, bool Select);
  void MouseDown(POINT At, bool Shift, bool Double);
  void MouseMove(POINT At);
  void AutoScroll();
  void ContextMenu(POINT Screen);

  // Input methods.
  void PlaceComposition();
  void Composed();

  // The clipboard.
  void Copy();
  void Cut();
  void Paste();
  void Pasted(std::u16string_view Text);
  void RenderCopy() noexcept;

  // The edit control's line messages: lines as shown, counted from the start.
  template <typename Visit>
  void ForEachLine(Visit Visitor) const;
  std::ptrdiff_t LineCount() const;
  std::ptrdiff_t LineFromChar(std::ptrdiff_t Pos) const;
  std::ptrdiff_t LineIndex(std::ptrdiff_t Number) const;

  class PaintBuffer;

  // What one row of the viewport shows: a line of a laid-out piece at a
  // height, with the part of it that is selected (in the line's own units).
  struct Row {
    double Top = 0;
    double Height = 0;
    std::shared_ptr<const LaidOutPiece> Piece;
    int Index = 0;
    std::ptrdiff_t SelectedFrom = 0;
    std::ptrdiff_t SelectedTo = 0;
  };
  // How the whole is drawn: the background and the colours.
  struct Look {
    int Background = 0;
    COLORREF BackgroundColor = 0;
    UniscribePiece::Colors Colors;
    bool operator==(const Look& Other) const {
      return Background == Other.Background && BackgroundColor == Other.BackgroundColor &&
             Colors.Text == Other.Colors.Text && Colors.Highlight == Other.Colors.Highlight &&
             Colors.HighlightText == Other.Colors.HighlightText;
    }
  };
  std::vector<Row> Rows();
  Look CurrentLook() const;
  // What the window shows outside its update region (unknown after a
  // change that paints all of it again, until it is painted).
  std::vector<Row> shown_;
  Look shownLook_;
  bool shownKnown_ = false;
  // The last jump of the thumb: where to, and the lines it left.
  struct Jump {
    std::uint64_t Revision = 0;
    int Target = -1;
    int Maximum = -1;
    std::ptrdiff_t TopStart = -1;
    std::size_t Top = 0;
    bool operator==(const Jump&) const = default;
  };
  Jump jumped_;

  HWND window_ = nullptr;
  std::unique_ptr<PaintBuffer> buffer_;
  TextViewAccessible* accessible_ = nullptr;
  TextViewAutomation* automation_ =
      nullptr;  // UI Automation's provider, likewise  // MSAA's object, made when first asked for
  // The selection at the last copy, while the clipboard holds it unrendered.
  std::optional<std::u16string> copied_;
  std::shared_ptr<FontChain> fonts_;
  Win32CharacterRules rules_;
  Win32Layouter layouter_;
  Document document_;
  LineLayout layout_;
  HFONT font_ = nullptr;
  COLORREF textColor_;

  bool wantTabs_ = false;
  bool modified_ = false;
  Affinity affinity_ = Affinity::Next;
  int preferredX_ = -1;
  bool focused_ = false;
  bool composing_ = false;  // between WM_IME_STARTCOMPOSITION and its end
  bool selecting_ = false;
  int wheelRest_ = 0;
  std::ptrdiff_t wordStart_ = 0;  // a double click's word, while selecting by words
  std::ptrdiff_t wordEnd_ = 0;
  bool byWords_ = false;
  POINT lastMouse_{};
  std::ptrdiff_t reportedAnchor_ = 0;  // the selection that UI Automation last heard of
  std::ptrdiff_t reportedCaret_ = 0;
};

}  // namespace textedit::win32
