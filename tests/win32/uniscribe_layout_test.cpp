// The Windows text area's layout under Wine: lines laid out piece by piece
// from line starts are those of the whole paragraph (prose and dense
// Kelto-Text), lines break after white space and inside a word only where
// it is wider than the line, x and positions map onto each other, the
// characters that the form's font lacks come from a fallback font, and a
// selection is drawn in the highlight's colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "UniscribeLayout.h"
#include "canvas.h"
#include "form_font.h"

namespace {

using textedit::win32::FontChain;
using textedit::win32::UniscribeLayouter;
using textedit::win32::UniscribePiece;

using kelto::test::Canvas;
using kelto::test::FormFont;

// A font that goes with its holder, after the layout that uses it.
struct OwnedFont {
  HFONT Handle = FormFont();
  OwnedFont() = default;
  explicit OwnedFont(const wchar_t* Face) {
    LOGFONTW log{};
    GetObjectW(Handle, sizeof log, &log);
    DeleteObject(Handle);
    std::fill(std::begin(log.lfFaceName), std::end(log.lfFaceName), L'\0');
    std::wstring(Face).copy(log.lfFaceName, LF_FACESIZE - 1);
    Handle = CreateFontIndirectW(&log);
  }
  ~OwnedFont() { DeleteObject(Handle); }
  OwnedFont(const OwnedFont&) = delete;
  OwnedFont& operator=(const OwnedFont&) = delete;
};

class UniscribeLayoutTest : public ::testing::Test {
 protected:
  // The line starts of the whole paragraph.
  std::vector<std::ptrdiff_t> WholeStarts(const std::u16string& text) const {
    const auto piece = layouter_.LayOut(text, text.substr(0, 256));
    std::vector<std::ptrdiff_t> starts(static_cast<std::size_t>(piece->LineCount()));
    for (int line = 0; line < piece->LineCount(); ++line) {
      starts[static_cast<std::size_t>(line)] = piece->LineStart(line);
    }
    return starts;
  }

  // The same, laid out in pieces of 2 to 8 KiB from line starts: a cut
  // piece's last line may be cut short, so it is left out and the next
  // piece starts there.
  std::vector<std::ptrdiff_t> PiecewiseStarts(const std::u16string& text, unsigned seed) const {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::ptrdiff_t> size(2048, 8192);
    std::vector<std::ptrdiff_t> starts;
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    std::ptrdiff_t from = 0;
    for (;;) {
      const std::ptrdiff_t to = std::min(length, from + size(random));
      const auto piece =
          layouter_.LayOut(std::u16string_view(text).substr(static_cast<std::size_t>(from),
                                                            static_cast<std::size_t>(to - from)),
                           std::u16string_view(text).substr(0, 256));
      const int kept = to == length ? piece->LineCount() : piece->LineCount() - 1;
      EXPECT_GT(kept, 0) << "a piece of " << to - from << " units holds no whole line";
      if (kept <= 0) return starts;
      for (int line = 0; line < kept; ++line) starts.push_back(from + piece->LineStart(line));
      if (to == length) return starts;
      from += piece->LineStart(kept);
    }
  }

  OwnedFont font_;
  std::shared_ptr<FontChain> fonts_ = std::make_shared<FontChain>(font_.Handle);
  UniscribeLayouter layouter_{fonts_, 760};
};

// Prose of about Size units, one paragraph: words, numbers, punctuation,
// umlauts.
std::u16string Prose(std::size_t size) {
  static const char16_t* const words[] = {u"Zeile",
                                          u"Gr\u00FC\u00DFe",
                                          u"aus",
                                          u"dem",
                                          u"Textbereich,",
                                          u"und",
                                          u"noch",
                                          u"ein",
                                          u"paar",
                                          u"W\u00F6rter.",
                                          u"1234",
                                          u"(Klammer)",
                                          u"\u00E4\u00F6\u00FC",
                                          u"Stra\u00DFe",
                                          u"x-y",
                                          u"Gedankenstrich\u2013Wort"};
  std::u16string text;
  std::mt19937 random(7);
  while (text.size() < size) {
    text += words[random() % std::size(words)];
    text += u' ';
  }
  return text;
}

// Dense Kelto-Text: a "#" or an escaped "\#" every few units, few spaces.
std::u16string DenseKelto(std::size_t size) {
  std::u16string text;
  for (int i = 0; text.size() < size; ++i) {
    text += u"Zei" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"#";
    if (i % 3 == 0) text += u"\\#";
    if (i % 11 == 0) text += u"12 ";
  }
  return text;
}

TEST_F(UniscribeLayoutTest, PiecewiseLinesAreThoseOfTheWholeParagraph) {
  struct Case {
    const char* name;
    std::u16string text;
  };
  const Case cases[] = {{"prose", Prose(96 * 1024)}, {"dense Kelto-Text", DenseKelto(96 * 1024)}};
  for (const Case& c : cases) {
    const std::vector<std::ptrdiff_t> whole = WholeStarts(c.text);
    ASSERT_GT(whole.size(), 100U) << c.name;
    for (const unsigned seed : {1U, 2U}) {
      EXPECT_EQ(PiecewiseStarts(c.text, seed), whole) << c.name << ", seed " << seed;
    }
  }
}

TEST_F(UniscribeLayoutTest, LinesFitAndBreakAfterSpaces) {
  const std::u16string text = Prose(16 * 1024);
  const auto piece = layouter_.LayOut(text, text);
  for (int line = 0; line < piece->LineCount(); ++line) {
    EXPECT_LE(piece->NaturalWidth(line), layouter_.Width()) << "line " << line;
    EXPECT_GT(piece->LineLength(line), 0);
    if (line > 0) {
      // Behind a space, or a hyphen or dash that joins two words.
      const char16_t before = text[static_cast<std::size_t>(piece->LineStart(line) - 1)];
      EXPECT_TRUE(before == u' ' || before == u'-' || before == u'\u2013')
          << "line " << line << " starts inside a word, behind U+" << std::hex << int{before};
      EXPECT_NE(text[static_cast<std::size_t>(piece->LineStart(line))], u' ')
          << "line " << line << " starts with the space that should hang at the end of the last";
    }
  }
  EXPECT_EQ(piece->LineStart(piece->LineCount() - 1) + piece->LineLength(piece->LineCount() - 1),
            piece->Length());
}

TEST_F(UniscribeLayoutTest, AWordWiderThanTheLineBreaksInside) {
  layouter_.SetWidth(200);
  // A surrogate pair every few units must never be cut in half.
  std::u16string word;
  for (int i = 0; i < 400; ++i) word += i % 7 == 3 ? u"\U0001F600" : u"m";
  const std::u16string text = u"kurz " + word + u" Ende";
  const auto piece = layouter_.LayOut(text, text);
  ASSERT_GT(piece->LineCount(), 3);
  EXPECT_EQ(piece->LineStart(1), 5) << "the long word starts its own line";
  std::ptrdiff_t covered = 0;
  for (int line = 0; line < piece->LineCount(); ++line) {
    EXPECT_EQ(piece->LineStart(line), covered);
    covered += piece->LineLength(line);
    EXPECT_LE(piece->NaturalWidth(line), 200) << "line " << line;
    const char16_t first = text[static_cast<std::size_t>(piece->LineStart(line))];
    EXPECT_FALSE(first >= 0xDC00 && first <= 0xDFFF) << "line " << line << " splits a pair";
  }
  EXPECT_EQ(covered, piece->Length());
}

// Wine's ScriptBreak, item by item, misses the break opportunity at the
// start of an item that follows a space: here the Greek word (an item of
// its own) must still start the second line.
TEST_F(UniscribeLayoutTest, AnItemStartBehindASpaceIsABreak) {
  const std::u16string first = u"abcdefgh ";
  const std::u16string text = first + u"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8";
  const auto whole = layouter_.LayOut(text, text);
  ASSERT_EQ(whole->LineCount(), 1);
  // Wide enough for the first word, the space and a part of the second,
  // which therefore goes whole onto the next line.
  layouter_.SetWidth(whole->XOf(0, static_cast<std::ptrdiff_t>(first.size()) + 3) + 1);
  const auto narrow = layouter_.LayOut(text, text);
  ASSERT_GE(narrow->LineCount(), 2);
  EXPECT_EQ(narrow->LineStart(1), static_cast<std::ptrdiff_t>(first.size()));
}

TEST_F(UniscribeLayoutTest, XAndPositionsMapOntoEachOther) {
  const std::u16string text = Prose(4096) + u"\t\u0416\u0436 tab";
  const auto piece = layouter_.LayOut(text, text);
  for (int line = 0; line < piece->LineCount(); ++line) {
    const std::ptrdiff_t start = piece->LineStart(line);
    const std::ptrdiff_t end = start + piece->LineLength(line);
    int previous = -1;
    for (std::ptrdiff_t pos = start; pos <= end; ++pos) {
      const int x = piece->XOf(line, pos);
      EXPECT_GT(x, previous) << "line " << line << ", position " << pos << ", U+" << std::hex
                             << int{text[static_cast<std::size_t>(pos - 1)]};
      previous = x;
      EXPECT_EQ(piece->IndexAt(line, x), pos) << "line " << line << ", x " << x;
    }
    EXPECT_EQ(piece->LineOf(start), line);
    EXPECT_EQ(piece->IndexAt(line, -50), start);
    EXPECT_EQ(piece->IndexAt(line, 100000), end);
  }
  // A tab reaches the next tab stop, eight average widths on.
  const auto tab = static_cast<std::ptrdiff_t>(text.find(u'\t'));
  const int line = piece->LineOf(tab);
  const int stop = 8 * fonts_->AverageWidth();
  EXPECT_EQ(piece->XOf(line, tab + 1) % stop, 0);
}

// Characters that MS Sans Serif lacks (Cyrillic and Hebrew in Wine's) come
// from a fallback face, the shaped path's (Hebrew) as the GDI path's.
TEST_F(UniscribeLayoutTest, MissingCharactersComeFromAFallbackFont) {
  const std::u16string text =
      u"Gr\u00FC\u00DFe \u0416\u0438\u0437\u043D\u044C \u05E9\u05DC\u05D5\u05DD";
  ASSERT_FALSE(fonts_->Has(0, u'\u0416')) << "the form's font has Cyrillic: no fallback to test";
  const auto piece = layouter_.LayOut(text, text);
  EXPECT_EQ(piece->FaceAt(0), 0U);
  EXPECT_EQ(piece->FaceAt(2), 0U);
  for (const std::ptrdiff_t pos : {6, 14}) {
    const std::size_t face = piece->FaceAt(pos);
    EXPECT_NE(face, 0U) << "position " << pos;
    EXPECT_TRUE(fonts_->Has(face, text[static_cast<std::size_t>(pos)]))
        << "position " << pos << " in "
        << std::string(fonts_->Name(face).begin(), fonts_->Name(face).end());
  }
  // The right-to-left word is one run, its first character at its right.
  const int line = piece->LineOf(14);
  EXPECT_GT(piece->XOf(line, 14), piece->XOf(line, 16));
}

// Drawn into a bitmap: the selected part on the highlight's colour with
// the highlight's text colour, the rest in the text colour.
TEST_F(UniscribeLayoutTest, DrawsTheSelectionInTheHighlightColours) {
  const std::u16string text = u"Hallo Welt, und noch mehr";
  const auto piece = layouter_.LayOut(text, text);
  const int width = 300;
  const int height = piece->LineHeight(0) + 4;
  const Canvas canvas(width, height);
  ASSERT_TRUE(canvas.Ready());
  canvas.Fill(WHITE_BRUSH);
  UniscribePiece::Colors colors;
  colors.Text = RGB(0, 0, 0);
  colors.Highlight = RGB(0, 0, 200);
  colors.HighlightText = RGB(255, 255, 0);
  piece->Draw(canvas.Dc(), POINT{2, 2}, 6, 10, canvas.All(), colors);
  const std::vector<std::uint32_t> pixels = canvas.Pixels();
  const int sel_left = 2 + piece->XOf(0, 6);
  const int sel_right = 2 + piece->XOf(0, 10);
  int highlight = 0, highlight_text = 0, text_outside = 0, highlight_outside = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF;
      const bool inside = x >= sel_left && x < sel_right && y >= 2 && y < 2 + piece->LineHeight(0);
      if (p == 0x0000C8) (inside ? highlight : highlight_outside) += 1;
      if (p == 0xFFFF00 && inside) ++highlight_text;
      if (p == 0x000000 && !inside) ++text_outside;
    }
  }
  EXPECT_GT(highlight, (sel_right - sel_left) * piece->LineHeight(0) / 2);
  EXPECT_GT(highlight_text, 10);
  EXPECT_GT(text_outside, 50);
  EXPECT_EQ(highlight_outside, 0);
}

// A line is drawn exactly as ExtTextOutW draws it with each unit's width
// given (tabs as spaces as wide as the way to the next tab stop), whether
// the widths are the font's own advances or not.
TEST_F(UniscribeLayoutTest, DrawsTheGlyphsWhereTheWidthsPutThem) {
  const std::u16string texts[] = {u"Zeile 12: Gr\u00fc\u00dfe aus dem Textbereich#\\#Ende",
                                  u"eins\tzwei\t\tdrei 4\t5"};
  for (const std::u16string& text : texts) {
    const auto piece = layouter_.LayOut(text, text);
    ASSERT_EQ(piece->LineCount(), 1);
    const int width = 700;
    const int height = piece->LineHeight(0) + 4;
    const auto draw = [&](const auto& Paint) {
      const Canvas canvas(width, height);
      canvas.Fill(WHITE_BRUSH);
      SetBkMode(canvas.Dc(), TRANSPARENT);
      Paint(canvas.Dc(), canvas.All());
      return canvas.Pixels();
    };
    UniscribePiece::Colors colors;
    colors.Text = RGB(0, 0, 0);
    // Twice: the second draw goes the way the first found.
    for (int round = 0; round < 2; ++round) {
      const auto drawn = draw([&](HDC Dc, const RECT& All) {
        piece->Draw(Dc, POINT{2, 2}, 0, 0, All, colors);
      });
      const auto given = draw([&](HDC Dc, const RECT& /*All*/) {
        std::wstring shown(text.begin(), text.end());
        std::vector<int> widths;
        const int stop = 8 * fonts_->AverageWidth();
        int x = 0;
        for (wchar_t& c : shown) {
          const int w = c == L'\t' ? stop - x % stop : fonts_->Advance(0, static_cast<char16_t>(c));
          if (c == L'\t') c = L' ';
          widths.push_back(w);
          x += w;
        }
        SelectObject(Dc, font_.Handle);
        ExtTextOutW(Dc, 2, 2, 0, nullptr, shown.c_str(), static_cast<UINT>(shown.size()),
                    widths.data());
      });
      EXPECT_EQ(drawn, given) << "round " << round;
      EXPECT_NE(std::count(drawn.begin(), drawn.end(), 0u), 0);
    }
  }
}

// The advance widths add up to GDI's extents of the same text, in the
// form's font and in a fallback face.
TEST_F(UniscribeLayoutTest, AdvancesAddUpToGdisExtents) {
  const std::u16string text = Prose(2000) + u"\u0416\u0438\u0437\u043d\u044c ~|@";
  const std::size_t fallback = fonts_->FaceFor(u'\u0416');
  ASSERT_NE(fallback, 0U);
  for (const std::size_t face : {std::size_t{0}, fallback}) {
    HDC dc = fonts_->Measuring(face);
    std::vector<int> extents(text.size());
    SIZE size{};
    ASSERT_NE(
        GetTextExtentExPointW(dc, reinterpret_cast<const wchar_t*>(text.data()),
                              static_cast<int>(text.size()), 0, nullptr, extents.data(), &size),
        FALSE);
    int sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      sum += fonts_->Advance(face, text[i]);
      ASSERT_EQ(sum, extents[i]) << "face " << face << ", unit " << i;
    }
  }
}

// Laid out the usual way (which takes a short way for plain text that fits
// on its line) and the full way, a piece is the same: its lines, their
// heights and natural widths, every caret's x and face, and the runs that
// are drawn (DrawsAlike: their units, faces, widths and analyses).
void ExpectSamePiece(const UniscribePiece& Got, const UniscribePiece& Full,
                     const std::string& What) {
  ASSERT_EQ(Got.Length(), Full.Length()) << What;
  ASSERT_EQ(Got.LineCount(), Full.LineCount()) << What;
  for (int line = 0; line < Full.LineCount(); ++line) {
    EXPECT_EQ(Got.LineStart(line), Full.LineStart(line)) << What << ", line " << line;
    EXPECT_EQ(Got.LineLength(line), Full.LineLength(line)) << What << ", line " << line;
    EXPECT_EQ(Got.LineHeight(line), Full.LineHeight(line)) << What << ", line " << line;
    EXPECT_EQ(Got.LineTop(line), Full.LineTop(line)) << What << ", line " << line;
    EXPECT_EQ(Got.NaturalWidth(line), Full.NaturalWidth(line)) << What << ", line " << line;
    EXPECT_TRUE(Got.DrawsAlike(line, Full, line)) << What << ", line " << line;
    const std::ptrdiff_t start = Full.LineStart(line);
    for (std::ptrdiff_t pos = start; pos <= start + Full.LineLength(line); ++pos) {
      EXPECT_EQ(Got.XOf(line, pos), Full.XOf(line, pos)) << What << ", position " << pos;
      EXPECT_EQ(Got.FaceAt(pos), Full.FaceAt(pos)) << What << ", position " << pos;
    }
  }
}

std::string Printable(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char digits[] = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
    }
  }
  return '"' + out + '"';
}

TEST_F(UniscribeLayoutTest, PlainTextIsLaidOutAsInFull) {
  // The line's width: the layout's, the text's own width on one line
  // (white space at its end included), or one pixel less.
  enum class Width : std::uint8_t { Wide, Exact, OneLess };
  struct Case {
    std::u16string text;
    Width width = Width::Wide;
    // The paragraph's first characters; the text's own when empty.
    std::u16string head{};
  };
  const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD ";
  const std::u16string line = u"Zeile 12: Gr\u00FC\u00DFe aus dem Textbereich";
  const std::vector<Case> cases = {
      {u"Hallo Welt"},
      {u"\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00C6\u00C7\u00C8\u00C9\u00D0\u00D1\u00D6\u00D7"
       u"\u00D8\u00DC\u00DE\u00DF\u00E0\u00E4\u00E6\u00E7\u00F0\u00F6\u00F7\u00F8\u00FC\u00FF"},
      {u"\u00A1\u00A2\u00A3\u00A7\u00A9\u00AB\u00B0\u00B1\u00B2\u00B5\u00B7\u00BB\u00BF"},
      {u"Zeile 12: 3,5 + (4-1)*2 = 12.5; a/b [x] {y} <z> \"q\" 'r' `s`"},
      {u"#\\# !?$%&@^_|~ 0123456789 Ende"},
      {u"\tEins"},
      {u"a\tb\tc"},
      {u"abcdefghijk\tl\t\tm"},
      {u"Wort   "},
      {u"Wort\t\t"},
      {u"Wort \t  "},
      {u"   "},
      {u"\t"},
      {u"100\u00A0km und Ende\u00A0"},
      {u"Silben\u00ADtrennung"},
      {u"a\u0001b"},
      {u"Zeile\u007F"},
      {u""},
      {line, Width::Exact},
      {line, Width::OneLess},
      {u"Wort  ", Width::Exact},
      {u"Wort Wort\t", Width::OneLess},
      {u"Gr\u00FC\u00DFe \u0416\u0438\u0437\u043D\u044C"},
      {u"Hallo Welt", Width::Wide, hebrew + u"Hallo Welt"},
      {u"12 + 3", Width::Wide, hebrew},
      {u"Hallo Welt", Width::Wide, u"Hallo " + hebrew},
  };
  const std::u16string_view alphabet =
      u"abcxyzAQWZ019 .,;:-#\\()\"'+\u00E4\u00F6\u00FC\u00DF\u00C4\u00E9\u00A0\u00B0   \t\t"
      u"\u0416\u0001\u05D0";
  std::vector<Case> all = cases;
  std::mt19937 random(11);
  for (int i = 0; i < 300; ++i) {
    Case c;
    const std::size_t length = random() % 60;
    for (std::size_t k = 0; k < length; ++k) c.text += alphabet[random() % alphabet.size()];
    // Mostly the plain part of the alphabet.
    if (i % 4 != 0) {
      std::erase_if(c.text, [](char16_t C) { return C == u'\u0416' || C == 1 || C == 0x05D0; });
    }
    c.width = static_cast<Width>(i % 3);
    all.push_back(c);
  }
  for (const Case& c : all) {
    const std::u16string& head = c.head.empty() ? c.text : c.head;
    layouter_.SetWidth(760);
    const int own = layouter_.LayOutInFull(c.text, head)->XOf(0, std::ptrdiff_t(c.text.size()));
    if (c.width == Width::Exact) layouter_.SetWidth(own);
    if (c.width == Width::OneLess) layouter_.SetWidth(own - 1);
    const std::string what = Printable(c.text) + " at " + std::to_string(layouter_.Width());
    ExpectSamePiece(*layouter_.LayOut(c.text, head), *layouter_.LayOutInFull(c.text, head), what);
  }
  // In a form's font that lacks some Latin-1 letters (Wine's Marlett has
  // the ASCII ones but no umlauts), those come from a fallback face either
  // way.
  const OwnedFont symbols(L"Marlett");
  const auto fonts = std::make_shared<FontChain>(symbols.Handle);
  ASSERT_EQ(fonts->Name(0), L"Marlett");
  ASSERT_TRUE(fonts->Has(0, u'a'));
  ASSERT_FALSE(fonts->Has(0, u'\u00C4'));
  const UniscribeLayouter layouter(fonts, 760);
  for (const std::u16string text : {u"Wort 12", u"\u00C4pfel 12", u"12 \u00C4"}) {
    ExpectSamePiece(*layouter.LayOut(text, text), *layouter.LayOutInFull(text, text),
                    "Marlett, " + Printable(text));
  }
}

TEST_F(UniscribeLayoutTest, AnEmptyPieceHasOneEmptyLine) {
  const auto piece = layouter_.LayOut(u"", u"");
  ASSERT_EQ(piece->LineCount(), 1);
  EXPECT_EQ(piece->LineLength(0), 0);
  EXPECT_GT(piece->LineHeight(0), 0);
  EXPECT_EQ(piece->XOf(0, 0), 0);
  EXPECT_EQ(piece->IndexAt(0, 40), 0);
}

}  // namespace
