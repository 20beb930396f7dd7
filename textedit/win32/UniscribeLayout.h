#pragma once

// The Windows text area's layout: one piece of a paragraph, laid out from a
// line start at a width with Uniscribe (ScriptItemize, ScriptShape,
// ScriptPlace, ScriptBreak), drawn with ScriptTextOut. Pieces that need no
// shaping (ScriptIsComplex) take GDI's faster path instead
// (GetTextExtentExPointW, ExtTextOutW). Characters that the form's font
// lacks are drawn in the first of a list of fallback fonts that has them.
//
// Uniscribe's string functions (ScriptStringAnalyse) are not used: Wine
// refuses a string of more than about 255 items, and a few kilobytes of
// dense Kelto-Text have hundreds.
//
// Lines break after white space and where Uniscribe finds a break
// opportunity, and inside a word only where the word alone is wider than
// the line; white space at a line's end hangs past the edge. Laid out piece
// by piece from line starts, the lines are those of the whole paragraph.
//
// A piece of one line of plain text (tabs and Latin-1 characters that need
// no shaping, all in the form's font, in a left-to-right paragraph) needs
// none of Uniscribe's answers and is laid out from GDI's widths alone: the
// same piece, at a fraction of the cost of itemizing and breaking it.

#include <windows.h>
// windows.h first.
#include <usp10.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace textedit::win32 {

// The form's font and the fallback fonts found for the characters it
// lacks, each with Uniscribe's cache and its metrics, and a memory device
// context to measure in.
class FontChain {
 public:
  // Font stays the caller's and must outlive the chain.
  explicit FontChain(HFONT Font);
  ~FontChain();
  FontChain(const FontChain&) = delete;
  FontChain& operator=(const FontChain&) = delete;

  HDC MeasuringDc() const { return dc_; }
  std::size_t Count() const { return faces_.size(); }
  HFONT Font(std::size_t Face) const { return faces_[Face].Font; }
  SCRIPT_CACHE* Cache(std::size_t Face) const { return &faces_[Face].Cache; }
  int Ascent(std::size_t Face) const { return faces_[Face].Ascent; }
  int Descent(std::size_t Face) const { return faces_[Face].Descent; }
  int AverageWidth() const { return faces_.front().AverageWidth; }
  const std::wstring& Name(std::size_t Face) const { return faces_[Face].Name; }
  // Selects Face's font into the measuring context.
  HDC Measuring(std::size_t Face) const;

  // Whether Face has a glyph for the code unit C (outside the surrogates).
  bool Has(std::size_t Face, char16_t C) const;
  // The advance width of the code unit C (outside the surrogates) in Face,
  // as GDI's extents add it up.
  int Advance(std::size_t Face, char16_t C) const;
  // The first face that has C, or 0 (the form's font) when none has.
  std::size_t FaceFor(char16_t C) const;
  // The next fallback face after Face, loaded on first use, or 0 when the
  // list is exhausted.
  std::size_t NextFace(std::size_t Face) const;

 private:
  struct Entry {
    HFONT Font = nullptr;
    bool Owned = false;
    std::wstring Name;
    mutable SCRIPT_CACHE Cache = nullptr;
    int Ascent = 0;
    int Descent = 0;
    int AverageWidth = 0;
    // Per code unit: 0 not asked yet, 1 has a glyph, 2 has none.
    mutable std::vector<std::uint8_t> Glyphs;
    // Per code unit: its advance width, or -1 while not asked yet.
    mutable std::vector<int> Advances;
  };
  bool AddFace(HFONT Font, bool Owned) const;
  bool LoadNextFallback() const;

  HDC dc_ = nullptr;
  HGDIOBJ initial_font_ = nullptr;
  mutable std::vector<Entry> faces_;
  mutable std::size_t next_candidate_ = 0;
};

// One laid-out piece: its text, its lines and what is needed to draw them
// and to map positions and x coordinates. Indexes count the piece's own
// UTF-16 code units.
class UniscribePiece {
 public:
  struct Colors {
    COLORREF Text = 0;
    COLORREF Highlight = 0;
    COLORREF HighlightText = 0;
  };

  std::ptrdiff_t Length() const { return static_cast<std::ptrdiff_t>(text_.size()); }
  int LineCount() const { return static_cast<int>(lines_.size()); }
  std::ptrdiff_t LineStart(int Line) const { return lines_[Index(Line)].Start; }
  std::ptrdiff_t LineLength(int Line) const {
    return lines_[Index(Line)].End - lines_[Index(Line)].Start;
  }
  int LineHeight(int Line) const { return lines_[Index(Line)].Height; }
  int LineTop(int Line) const { return lines_[Index(Line)].Top; }
  // The line's width without the white space that hangs at its end.
  int NaturalWidth(int Line) const { return lines_[Index(Line)].NaturalWidth; }
  // The line that holds Pos (the last line for the piece's end).
  int LineOf(std::ptrdiff_t Pos) const;
  // The caret's x at Pos in Line (from the line's left edge), and the
  // position nearest to X in Line.
  int XOf(int Line, std::ptrdiff_t Pos) const;
  std::ptrdiff_t IndexAt(int Line, int X) const;
  // The face that draws the unit at Pos (0: the form's font).
  std::size_t FaceAt(std::ptrdiff_t Pos) const;
  // Whether Line is drawn exactly as line Other_line of Other is (the same
  // text, fonts, glyphs and places, the same runs with the same widths and
  // analyses), each from its own left edge and top.
  bool DrawsAlike(int Line, const UniscribePiece& Other, int Other_line) const;

  // Draws the lines that meet Clip, the piece's top left at Origin, with
  // [SelectionStart, SelectionEnd) selected (nothing when equal). The
  // background is the caller's; the text is drawn transparently.
  void Draw(HDC Dc, POINT Origin, std::ptrdiff_t SelectionStart, std::ptrdiff_t SelectionEnd,
            const RECT& Clip, const Colors& In) const;

 private:
  friend class UniscribeLayouter;

  // A stretch of one Uniscribe item in one face, inside one line.
  struct Run {
    std::ptrdiff_t Start = 0;
    std::ptrdiff_t End = 0;
    std::size_t Face = 0;
    SCRIPT_ANALYSIS Analysis{};
    bool Shaped = false;
    int X = 0;  // from the line's left edge
    int Width = 0;
    // Shaped runs: glyphs, clusters, attributes, advances, offsets.
    std::vector<WORD> Glyphs;
    std::vector<WORD> Clusters;
    std::vector<SCRIPT_VISATTR> Attributes;
    std::vector<int> Advances;
    std::vector<GOFFSET> Offsets;
    // GDI runs: the width of each unit, and whether each is the face's own
    // advance of the unit, drawn without the widths then.
    std::vector<int> Widths;
    bool Natural = false;
  };
  struct LaidLine {
    std::ptrdiff_t Start = 0;
    std::ptrdiff_t End = 0;
    int Top = 0;
    int Height = 0;
    int Ascent = 0;
    int NaturalWidth = 0;
    std::vector<Run> Runs;  // in visual order
  };

  static std::size_t Index(int Line) { return static_cast<std::size_t>(Line); }
  // The run of L that holds the unit at Pos, or none.
  static const Run* RunAt(const LaidLine& L, std::ptrdiff_t Pos);
  int RunX(const Run& R, std::ptrdiff_t Pos, bool Trailing) const;
  void DrawLine(HDC Dc, const LaidLine& L, int Left, int Top, COLORREF Color) const;

  std::shared_ptr<const FontChain> fonts_;
  std::u16string text_;
  std::vector<LaidLine> lines_;
};

class UniscribeLayouter {
 public:
  explicit UniscribeLayouter(std::shared_ptr<const FontChain> Fonts, int Width = 0)
      : fonts_(std::move(Fonts)), width_(Width) {}

  void SetWidth(int Width) { width_ = Width; }
  void SetFonts(std::shared_ptr<const FontChain> Fonts) { fonts_ = std::move(Fonts); }
  int Width() const { return width_; }
  const FontChain& Fonts() const { return *fonts_; }

  // Lays out Text, which starts a line, at the layout's width. Head: the
  // paragraph's first characters, from which its direction is found as for
  // the whole paragraph (the first character of a strong direction).
  std::shared_ptr<const UniscribePiece> LayOut(std::u16string_view Text,
                                               std::u16string_view Head) const;
  // The same, always from Uniscribe's items and break opportunities, never
  // the short way of plain text (which must lay out the same piece).
  std::shared_ptr<const UniscribePiece> LayOutInFull(std::u16string_view Text,
                                                     std::u16string_view Head) const;

 private:
  // The piece of Text when it is plain and fits on one line, else null.
  std::shared_ptr<const UniscribePiece> LayOutPlain(std::u16string_view Text,
                                                    std::u16string_view Head) const;

  std::shared_ptr<const FontChain> fonts_;
  int width_;
  // What Uniscribe says of each Latin-1 unit, asked on first sight (see
  // LayOutPlain).
  mutable std::array<std::uint8_t, 256> units_{};
};

}  // namespace textedit::win32
