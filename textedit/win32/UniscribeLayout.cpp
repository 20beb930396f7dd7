#include "UniscribeLayout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <numeric>

namespace textedit::win32 {
namespace {

// The fonts tried, in this order, for characters that the form's font
// lacks: those of Windows that cover the most scripts, then Wine's and
// common free ones. A face that the system does not have is skipped.
constexpr std::array<const wchar_t*, 22> kFallbacks = {
    L"Tahoma",          L"Segoe UI",        L"Arial Unicode MS", L"Microsoft Sans Serif",
    L"Arial",           L"Segoe UI Symbol", L"Segoe UI Emoji",   L"Nirmala UI",
    L"Ebrima",          L"Microsoft YaHei", L"SimSun",           L"MS Gothic",
    L"Malgun Gothic",   L"Gulim",           L"Leelawadee UI",    L"Gadugi",
    L"Myanmar Text",    L"Sylfaen",         L"Noto Sans",        L"DejaVu Sans",
    L"Liberation Sans", L"Wine Tahoma"};

// Tab stops every eight average character widths, as the edit control's.
constexpr int kTabChars = 8;

const wchar_t* Chars(std::u16string_view Text) {
  // char16_t and wchar_t are both UTF-16 code units on Windows.
  return reinterpret_cast<const wchar_t*>(Text.data());
}

int Int(std::ptrdiff_t Value) { return static_cast<int>(Value); }
std::size_t Size(std::ptrdiff_t Value) { return static_cast<std::size_t>(Value); }

bool IsSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDFFF; }

// Characters that are drawn as nothing and need no glyph of a font.
bool NeedsGlyph(char16_t C) {
  return C >= 0x20 && !(C >= 0x200B && C <= 0x200F) && !(C >= 0x202A && C <= 0x202E) &&
         !(C >= 0x2060 && C <= 0x206F) && !(C >= 0xFE00 && C <= 0xFE0F) && C != 0xFEFF &&
         C != 0x00AD;
}

void ThrowIfOutOfMemory(HRESULT Result) {
  if (Result == E_OUTOFMEMORY) throw std::bad_alloc();
}

// The paragraph's direction from its first strongly directed character.
bool RightToLeft(std::u16string_view Head) {
  if (Head.empty()) return false;
  std::vector<WORD> types(Head.size());
  if (GetStringTypeW(CT_CTYPE2, Chars(Head), Int(static_cast<std::ptrdiff_t>(Head.size())),
                     types.data()) == FALSE) {
    return false;
  }
  for (const WORD type : types) {
    if (type == C2_LEFTTORIGHT) return false;
    if (type == C2_RIGHTTOLEFT) return true;
  }
  return false;
}

struct Shaping {
  std::vector<WORD> Glyphs;
  std::vector<WORD> Clusters;
  std::vector<SCRIPT_VISATTR> Attributes;
  std::vector<int> Advances;
  std::vector<GOFFSET> Offsets;
};

// Shapes and places Text in Face; false when the face lacks the script or
// a glyph for one of its characters.
bool Shape(const FontChain& Fonts, std::size_t Face, std::u16string_view Text,
           SCRIPT_ANALYSIS& Analysis, Shaping& Out, bool AcceptMissing) {
  const int length = Int(static_cast<std::ptrdiff_t>(Text.size()));
  HDC dc = Fonts.Measuring(Face);
  int capacity = length * 3 / 2 + 16;
  int glyphs = 0;
  Out.Clusters.resize(Text.size());
  for (;;) {
    Out.Glyphs.resize(Size(capacity));
    Out.Attributes.resize(Size(capacity));
    const HRESULT result =
        ScriptShape(dc, Fonts.Cache(Face), Chars(Text), length, capacity, &Analysis,
                    Out.Glyphs.data(), Out.Clusters.data(), Out.Attributes.data(), &glyphs);
    if (result == E_OUTOFMEMORY && capacity < length * 8 + 64) {
      capacity *= 2;
      continue;
    }
    ThrowIfOutOfMemory(result);
    if (result == USP_E_SCRIPT_NOT_IN_FONT && !AcceptMissing) return false;
    if (result == USP_E_SCRIPT_NOT_IN_FONT) {
      Analysis.eScript = SCRIPT_UNDEFINED;
      continue;
    }
    if (FAILED(result)) return false;
    break;
  }
  Out.Glyphs.resize(Size(glyphs));
  Out.Attributes.resize(Size(glyphs));
  if (!AcceptMissing) {
    if (std::any_of(Text.begin(), Text.end(), [&Fonts, Face](char16_t C) {
          return NeedsGlyph(C) && !IsSurrogate(C) && !Fonts.Has(Face, C);
        })) {
      return false;
    }
    SCRIPT_FONTPROPERTIES properties{};
    properties.cBytes = sizeof properties;
    if (SUCCEEDED(ScriptGetFontProperties(dc, Fonts.Cache(Face), &properties))) {
      for (std::size_t i = 0; i < Text.size(); ++i) {
        if (!NeedsGlyph(Text[i]) || (i > 0 && Out.Clusters[i] == Out.Clusters[i - 1])) continue;
        const WORD glyph =
            Out.Glyphs[std::min<std::size_t>(Out.Clusters[i], Out.Glyphs.size() - 1)];
        if (glyph == properties.wgDefault || glyph == 0xFFFF) return false;
      }
    }
  }
  Out.Advances.resize(Out.Glyphs.size());
  Out.Offsets.resize(Out.Glyphs.size());
  ABC abc{};
  const HRESULT placed =
      ScriptPlace(dc, Fonts.Cache(Face), Out.Glyphs.data(), glyphs, Out.Attributes.data(),
                  &Analysis, Out.Advances.data(), Out.Offsets.data(), &abc);
  ThrowIfOutOfMemory(placed);
  return SUCCEEDED(placed);
}

// What the breaking needs of the whole piece: per unit its width, its
// break attributes, its face and item.
struct Measured {
  std::vector<int> Widths;
  std::vector<SCRIPT_LOGATTR> Attributes;
  std::vector<std::size_t> Faces;
  std::vector<int> Items;
  std::vector<SCRIPT_ITEM> ItemList;   // with the end item
  std::vector<bool> Shaped;            // per item
  std::vector<std::size_t> ItemFaces;  // per shaped item
};

void Itemize(std::u16string_view Text, bool Rtl, Measured& M) {
  const int length = Int(static_cast<std::ptrdiff_t>(Text.size()));
  SCRIPT_CONTROL control{};
  SCRIPT_STATE state{};
  state.uBidiLevel = Rtl ? 1 : 0;
  int capacity = length / 4 + 16;
  int count = 0;
  for (;;) {
    M.ItemList.resize(Size(capacity) + 1);
    const HRESULT result =
        ScriptItemize(Chars(Text), length, capacity, &control, &state, M.ItemList.data(), &count);
    if (result == E_OUTOFMEMORY && capacity <= length + 16) {
      capacity *= 2;
      continue;
    }
    ThrowIfOutOfMemory(result);
    if (FAILED(result)) {
      // One item of no script: drawn as it comes, never refused.
      count = 1;
      M.ItemList.assign(2, SCRIPT_ITEM{});
      M.ItemList[1].iCharPos = length;
    }
    break;
  }
  M.ItemList.resize(Size(count) + 1);
}

// Whether ScriptIsComplex finds characters that need shaping; tabs, which
// take the place of the next tab stop, are left out of the question.
bool NeedsShaping(std::u16string_view Text) {
  std::size_t from = 0;
  while (from < Text.size()) {
    const std::size_t tab = std::min(Text.find(u'\t', from), Text.size());
    if (tab > from &&
        ScriptIsComplex(Chars(Text.substr(from)), Int(static_cast<std::ptrdiff_t>(tab - from)),
                        SIC_COMPLEX) == S_OK) {
      return true;
    }
    from = tab + 1;
  }
  return false;
}

void MeasureGdiRun(const FontChain& Fonts, std::size_t Face, std::u16string_view Text,
                   std::ptrdiff_t From, std::ptrdiff_t To, Measured& M) {
  // GDI's extent of a run is the sum of its characters' advance widths
  // (no kerning): a table of them per face saves measuring each run.
  for (std::ptrdiff_t i = From; i < To; ++i) M.Widths[Size(i)] = Fonts.Advance(Face, Text[Size(i)]);
}

void Measure(const FontChain& Fonts, std::u16string_view Text, Measured& M) {
  const std::size_t length = Text.size();
  M.Widths.assign(length, 0);
  M.Attributes.assign(length, SCRIPT_LOGATTR{});
  M.Faces.assign(length, 0);
  M.Items.assign(length, 0);
  const std::size_t items = M.ItemList.size() - 1;
  M.Shaped.assign(items, false);
  M.ItemFaces.assign(items, 0);
  // Whether a character needs shaping is its own property: a piece without
  // any (most of them) need not ask again for each of its items.
  const bool any_complex = NeedsShaping(Text);
  for (std::size_t item = 0; item < items; ++item) {
    const std::ptrdiff_t from = M.ItemList[item].iCharPos;
    const std::ptrdiff_t to = M.ItemList[item + 1].iCharPos;
    if (to <= from) continue;
    const std::u16string_view piece = Text.substr(Size(from), Size(to - from));
    SCRIPT_ANALYSIS& analysis = M.ItemList[item].a;
    for (std::ptrdiff_t i = from; i < to; ++i)
      M.Items[Size(i)] = Int(static_cast<std::ptrdiff_t>(item));
    ThrowIfOutOfMemory(
        ScriptBreak(Chars(piece), Int(to - from), &analysis, M.Attributes.data() + from));
    // Wine's ScriptBreak, item by item, misses the opportunity at an item's
    // start behind white space.
    if (from > 0 && M.Attributes[Size(from - 1)].fWhiteSpace != 0 &&
        M.Attributes[Size(from)].fWhiteSpace == 0) {
      M.Attributes[Size(from)].fSoftBreak = 1;
    }
    const bool surrogates = std::any_of(piece.begin(), piece.end(), IsSurrogate);
    const bool complex = surrogates || analysis.fRTL != 0 || (any_complex && NeedsShaping(piece));
    if (!complex) {
      // GDI: each unit in the form's font where it has the glyph, else in
      // the fallback face of the unit before when that has it, else in the
      // first that has it (measured below, in runs across items).
      std::size_t face = 0;
      for (std::ptrdiff_t i = from; i < to; ++i) {
        const char16_t c = Text[Size(i)];
        if (!NeedsGlyph(c) || Fonts.Has(0, c)) {
          face = 0;
        } else if (face == 0 || !Fonts.Has(face, c)) {
          face = Fonts.FaceFor(c);
        }
        M.Faces[Size(i)] = face;
      }
      continue;
    }
    // Uniscribe: the whole item in the first face that has all its glyphs.
    M.Shaped[item] = true;
    Shaping shaping;
    std::size_t face = 0;
    SCRIPT_ANALYSIS tried = analysis;
    while (!Shape(Fonts, face, piece, tried, shaping, false)) {
      face = Fonts.NextFace(face);
      tried = analysis;
      if (face == 0) {
        Shape(Fonts, 0, piece, tried, shaping, true);
        break;
      }
    }
    analysis = tried;
    M.ItemFaces[item] = face;
    std::vector<int> logical(piece.size());
    ScriptGetLogicalWidths(&analysis, Int(to - from),
                           Int(static_cast<std::ptrdiff_t>(shaping.Glyphs.size())),
                           shaping.Advances.data(), shaping.Clusters.data(),
                           shaping.Attributes.data(), logical.data());
    for (std::ptrdiff_t i = from; i < to; ++i) {
      M.Widths[Size(i)] = logical[Size(i - from)];
      M.Faces[Size(i)] = face;
    }
  }
  // The GDI units' widths, one call for each run of one face.
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(length);) {
    if (M.Shaped[Size(M.Items[Size(i)])]) {
      ++i;
      continue;
    }
    std::ptrdiff_t j = i + 1;
    while (j < static_cast<std::ptrdiff_t>(length) && !M.Shaped[Size(M.Items[Size(j)])] &&
           M.Faces[Size(j)] == M.Faces[Size(i)]) {
      ++j;
    }
    MeasureGdiRun(Fonts, M.Faces[Size(i)], Text, i, j, M);
    i = j;
  }
}

bool IsTab(std::u16string_view Text, std::ptrdiff_t I) { return Text[Size(I)] == u'\t'; }

int TabWidth(int X, int Stop) { return Stop - X % Stop; }

// The end of the line that starts at Start: greedy, from the measured widths.
std::ptrdiff_t LineEnd(std::u16string_view Text, const Measured& M, std::ptrdiff_t Start, int Width,
                       int TabStop) {
  const auto length = static_cast<std::ptrdiff_t>(Text.size());
  int x = 0;
  std::ptrdiff_t last_break = -1;
  for (std::ptrdiff_t i = Start; i < length; ++i) {
    const SCRIPT_LOGATTR& attr = M.Attributes[Size(i)];
    if (i > Start && attr.fSoftBreak != 0) last_break = i;
    const int w = IsTab(Text, i) ? TabWidth(x, TabStop) : M.Widths[Size(i)];
    if (attr.fWhiteSpace == 0 && x + w > Width && i > Start) {
      if (last_break > Start) return last_break;
      // A word wider than the line: cut at the last character stop.
      std::ptrdiff_t cut = i;
      while (cut > Start && M.Attributes[Size(cut)].fCharStop == 0) --cut;
      if (cut > Start) return cut;
      cut = Start + 1;
      while (cut < length && M.Attributes[Size(cut)].fCharStop == 0) ++cut;
      return cut;
    }
    x += w;
  }
  return length;
}

// What Uniscribe says of a Latin-1 unit, for the short way of plain text.
enum UnitKind : std::uint8_t {
  kUnasked = 0,
  // Needs shaping, a level of its own or no glyph: the full way's.
  kNotPlain,
  kPlain,
  // Plain and white space that hangs at a line's end.
  kPlainSpace,
};

// Whether the full way draws C with GDI in a left-to-right item of its own
// and takes it for white space, asked of Uniscribe once. The controls (but
// the tab), DEL and the soft hyphen are left to the full way unasked.
UnitKind AskUnit(char16_t C) {
  if (C != u'\t' && (!NeedsGlyph(C) || (C >= 0x7F && C < 0xA0))) return kNotPlain;
  const auto unit = static_cast<wchar_t>(C);
  // Tabs are left out of ScriptIsComplex's question, as in NeedsShaping.
  if (C != u'\t' && ScriptIsComplex(&unit, 1, SIC_COMPLEX) == S_OK) return kNotPlain;
  SCRIPT_CONTROL control{};
  SCRIPT_STATE state{};
  std::array<SCRIPT_ITEM, 3> items{};
  int count = 0;
  if (FAILED(ScriptItemize(&unit, 1, 2, &control, &state, items.data(), &count)) || count != 1 ||
      items[0].a.fRTL != 0 || items[0].a.s.uBidiLevel != 0) {
    return kNotPlain;
  }
  SCRIPT_LOGATTR attributes{};
  if (FAILED(ScriptBreak(&unit, 1, &items[0].a, &attributes))) return kNotPlain;
  return attributes.fWhiteSpace != 0 ? kPlainSpace : kPlain;
}

}  // namespace

// ---------------------------------------------------------------- fonts

FontChain::FontChain(HFONT Font) : dc_(CreateCompatibleDC(nullptr)) {
  if (dc_ == nullptr) throw std::bad_alloc();
  initial_font_ = GetCurrentObject(dc_, OBJ_FONT);
  AddFace(Font, false);
}

FontChain::~FontChain() {
  SelectObject(dc_, initial_font_);
  for (Entry& face : faces_) {
    ScriptFreeCache(&face.Cache);
    if (face.Owned) DeleteObject(face.Font);
  }
  DeleteDC(dc_);
}

HDC FontChain::Measuring(std::size_t Face) const {
  SelectObject(dc_, faces_[Face].Font);
  return dc_;
}

bool FontChain::AddFace(HFONT Font, bool Owned) const {
  Entry face;
  face.Font = Font;
  face.Owned = Owned;
  SelectObject(dc_, Font);
  wchar_t name[LF_FACESIZE] = {};
  GetTextFaceW(dc_, LF_FACESIZE, name);
  face.Name = name;
  if (std::any_of(faces_.begin(), faces_.end(),
                  [&face](const Entry& Known) { return Known.Name == face.Name; })) {
    return false;
  }
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc_, &metrics);
  face.Ascent = metrics.tmAscent;
  face.Descent = metrics.tmDescent;
  face.AverageWidth = std::max<int>(1, metrics.tmAveCharWidth);
  face.Glyphs.assign(0x10000, 0);
  face.Advances.assign(0x10000, -1);
  faces_.push_back(std::move(face));
  return true;
}

bool FontChain::LoadNextFallback() const {
  LOGFONTW base{};
  GetObjectW(faces_.front().Font, sizeof base, &base);
  while (next_candidate_ < kFallbacks.size()) {
    const std::wstring_view wanted = kFallbacks[next_candidate_++];
    LOGFONTW log = base;
    log.lfCharSet = DEFAULT_CHARSET;
    log.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    std::fill(std::begin(log.lfFaceName), std::end(log.lfFaceName), L'\0');
    wanted.copy(log.lfFaceName, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&log);
    if (font == nullptr) continue;
    SelectObject(dc_, font);
    wchar_t name[LF_FACESIZE] = {};
    GetTextFaceW(dc_, LF_FACESIZE, name);
    // The font mapper's stand-in for a face the system lacks is no fallback.
    if (_wcsicmp(name, std::wstring(wanted).c_str()) != 0 || !AddFace(font, true)) {
      SelectObject(dc_, faces_.front().Font);
      DeleteObject(font);
      continue;
    }
    return true;
  }
  return false;
}

std::size_t FontChain::NextFace(std::size_t Face) const {
  if (Face + 1 < faces_.size()) return Face + 1;
  return LoadNextFallback() ? faces_.size() - 1 : 0;
}

bool FontChain::Has(std::size_t Face, char16_t C) const {
  std::uint8_t& known = faces_[Face].Glyphs[C];
  if (known == 0) {
    WORD glyph = 0;
    const auto unit = static_cast<wchar_t>(C);
    const DWORD got =
        GetGlyphIndicesW(Measuring(Face), &unit, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS);
    known = got == 1 && glyph != 0xFFFF ? 1 : 2;
  }
  return known == 1;
}

int FontChain::Advance(std::size_t Face, char16_t C) const {
  std::vector<int>& advances = faces_[Face].Advances;
  if (advances[C] < 0) {
    // The block of 256 that holds C, at once.
    const UINT first = C & 0xFF00U;
    std::array<INT, 256> block{};
    if (GetCharWidth32W(Measuring(Face), first, first + 255, block.data()) == FALSE) block.fill(0);
    std::copy(block.begin(), block.end(), advances.begin() + static_cast<std::ptrdiff_t>(first));
  }
  return advances[C];
}

std::size_t FontChain::FaceFor(char16_t C) const {
  for (std::size_t face = 0;;) {
    if (Has(face, C)) return face;
    face = NextFace(face);
    if (face == 0) return 0;
  }
}

// ---------------------------------------------------------------- layout

std::shared_ptr<const UniscribePiece> UniscribeLayouter::LayOut(std::u16string_view Text,
                                                                std::u16string_view Head) const {
  if (auto piece = LayOutPlain(Text, Head)) return piece;
  return LayOutInFull(Text, Head);
}

// A piece whose units are all plain (AskUnit) and in the form's font, in a
// left-to-right paragraph, is one GDI run of level 0 for the full way too:
// its items differ only in their scripts, which a GDI run does not keep.
// When it fits on the line as a whole, white space at its end included, no
// break opportunity matters, and the full way's widths, tab stops and
// hanging white space follow from the advances alone.
std::shared_ptr<const UniscribePiece> UniscribeLayouter::LayOutPlain(
    std::u16string_view Text, std::u16string_view Head) const {
  const FontChain& fonts = *fonts_;
  const int tab_stop = kTabChars * fonts.AverageWidth();
  const int width = std::max(1, width_);
  // A long piece is seldom one line: room for the units of one at first.
  std::vector<int> widths;
  widths.reserve(std::min<std::size_t>(Text.size(), 256));
  int x = 0;
  int hanging = 0;
  bool tabs = false;
  for (const char16_t c : Text) {
    if (c >= units_.size()) return nullptr;
    std::uint8_t& kind = units_[c];
    if (kind == kUnasked) kind = AskUnit(c);
    const bool tab = c == u'\t';
    if (kind == kNotPlain || (!tab && !fonts.Has(0, c))) return nullptr;
    const int advance = fonts.Advance(0, c);
    widths.push_back(tab ? TabWidth(x, tab_stop) : advance);
    x += widths.back();
    if (x > width) return nullptr;
    tabs = tabs || tab;
    // A tab among the white space at the end hangs as nothing.
    hanging = kind == kPlainSpace ? hanging + (tab ? 0 : advance) : 0;
  }
  if (RightToLeft(Head.empty() ? Text.substr(0, 256) : Head)) return nullptr;

  auto piece = std::make_shared<UniscribePiece>();
  piece->fonts_ = fonts_;
  piece->text_.assign(Text);
  UniscribePiece::LaidLine line;
  line.End = static_cast<std::ptrdiff_t>(Text.size());
  if (!Text.empty()) {
    UniscribePiece::Run run;
    run.End = line.End;
    run.Width = x;
    run.Widths = std::move(widths);
    // Every unit but a tab has the face's glyph.
    run.Natural = !tabs;
    line.Runs.push_back(std::move(run));
  }
  line.NaturalWidth = std::max(0, x - hanging);
  line.Ascent = fonts.Ascent(0);
  line.Height = fonts.Ascent(0) + fonts.Descent(0);
  piece->lines_.push_back(std::move(line));
  return piece;
}

std::shared_ptr<const UniscribePiece> UniscribeLayouter::LayOutInFull(
    std::u16string_view Text, std::u16string_view Head) const {
  auto piece = std::make_shared<UniscribePiece>();
  piece->fonts_ = fonts_;
  piece->text_.assign(Text);
  const std::u16string_view text = piece->text_;
  const FontChain& fonts = *fonts_;
  const int tab_stop = kTabChars * fonts.AverageWidth();

  Measured m;
  if (!text.empty()) {
    Itemize(text, RightToLeft(Head.empty() ? Text.substr(0, 256) : Head), m);
    Measure(fonts, text, m);
  }

  const auto length = static_cast<std::ptrdiff_t>(text.size());
  int top = 0;
  std::ptrdiff_t start = 0;
  do {
    UniscribePiece::LaidLine line;
    line.Start = start;
    line.End = length == 0 ? 0 : LineEnd(text, m, start, std::max(1, width_), tab_stop);
    // The runs in logical order: items and faces split at the line's ends.
    std::vector<UniscribePiece::Run> runs;
    for (std::ptrdiff_t i = line.Start; i < line.End;) {
      std::ptrdiff_t j = i + 1;
      const int item = m.Items[Size(i)];
      // A shaped run holds one item; a GDI run goes on across items of the
      // same direction.
      const bool shaped = m.Shaped[Size(item)];
      const auto level = m.ItemList[Size(item)].a.s.uBidiLevel;
      while (j < line.End && m.Faces[Size(j)] == m.Faces[Size(i)] &&
             (shaped ? m.Items[Size(j)] == item
                     : !m.Shaped[Size(m.Items[Size(j)])] &&
                           m.ItemList[Size(m.Items[Size(j)])].a.s.uBidiLevel == level)) {
        ++j;
      }
      UniscribePiece::Run run;
      run.Start = i;
      run.End = j;
      run.Face = m.Faces[Size(i)];
      run.Shaped = shaped;
      if (shaped) {
        run.Analysis = m.ItemList[Size(item)].a;
      } else {
        // Of the items that a GDI run spans only their common level counts:
        // their scripts change nothing in how it is drawn.
        run.Analysis.s.uBidiLevel = m.ItemList[Size(item)].a.s.uBidiLevel;
      }
      runs.push_back(std::move(run));
      i = j;
    }
    int ascent = fonts.Ascent(0);
    int descent = fonts.Descent(0);
    int x = 0;
    for (UniscribePiece::Run& run : runs) {
      ascent = std::max(ascent, fonts.Ascent(run.Face));
      descent = std::max(descent, fonts.Descent(run.Face));
      const std::u16string_view part = text.substr(Size(run.Start), Size(run.End - run.Start));
      if (run.Shaped) {
        // Shaped again for exactly the line's part of the item.
        Shaping shaping;
        Shape(fonts, run.Face, part, run.Analysis, shaping, true);
        run.Glyphs = std::move(shaping.Glyphs);
        run.Clusters = std::move(shaping.Clusters);
        run.Attributes = std::move(shaping.Attributes);
        run.Advances = std::move(shaping.Advances);
        run.Offsets = std::move(shaping.Offsets);
        run.Width = std::accumulate(run.Advances.begin(), run.Advances.end(), 0);
      } else {
        // Logical order equals visual order here (GDI runs are left to
        // right), so a tab's width follows from the x before it.
        run.Widths.assign(m.Widths.begin() + run.Start, m.Widths.begin() + run.End);
        for (std::size_t k = 0; k < run.Widths.size(); ++k) {
          if (part[k] == u'\t') run.Widths[k] = TabWidth(x, tab_stop);
          x += run.Widths[k];
        }
        run.Width = std::accumulate(run.Widths.begin(), run.Widths.end(), 0);
        // The widths are the face's own advances, which ExtTextOutW takes
        // by itself, unless a tab or another control is among the units or
        // the face lacks a glyph (GDI may draw one from another font).
        const std::size_t face = run.Face;
        run.Natural = std::all_of(part.begin(), part.end(), [&fonts, face](char16_t C) {
          return NeedsGlyph(C) && fonts.Has(face, C);
        });
        continue;
      }
      x += run.Width;
    }
    // The visual order of the runs, and their x.
    if (runs.size() > 1) {
      std::vector<BYTE> levels(runs.size());
      std::transform(runs.begin(), runs.end(), levels.begin(), [](const UniscribePiece::Run& R) {
        return static_cast<BYTE>(R.Analysis.s.uBidiLevel);
      });
      std::vector<int> visual(runs.size());
      if (SUCCEEDED(ScriptLayout(Int(static_cast<std::ptrdiff_t>(runs.size())), levels.data(),
                                 visual.data(), nullptr))) {
        std::vector<UniscribePiece::Run> ordered(runs.size());
        std::transform(visual.begin(), visual.end(), ordered.begin(),
                       [&runs](int Index) { return std::move(runs[Size(Index)]); });
        runs = std::move(ordered);
      }
    }
    int left = 0;
    for (UniscribePiece::Run& run : runs) {
      run.X = left;
      left += run.Width;
    }
    // Without the white space at the line's logical end.
    int hanging = 0;
    for (std::ptrdiff_t i = line.End; i > line.Start && m.Attributes[Size(i - 1)].fWhiteSpace != 0;
         --i) {
      hanging += IsTab(text, i - 1) ? 0 : m.Widths[Size(i - 1)];
    }
    line.NaturalWidth = std::max(0, left - hanging);
    line.Ascent = ascent;
    line.Height = ascent + descent;
    line.Top = top;
    top += line.Height;
    line.Runs = std::move(runs);
    start = line.End;
    piece->lines_.push_back(std::move(line));
  } while (start < length);
  return piece;
}

// ---------------------------------------------------------------- queries

int UniscribePiece::LineOf(std::ptrdiff_t Pos) const {
  const auto after =
      std::upper_bound(lines_.begin(), lines_.end(), Pos,
                       [](std::ptrdiff_t P, const LaidLine& L) { return P < L.Start; });
  return std::max(0, Int(after - lines_.begin()) - 1);
}

const UniscribePiece::Run* UniscribePiece::RunAt(const LaidLine& L, std::ptrdiff_t Pos) {
  const auto run = std::find_if(L.Runs.begin(), L.Runs.end(),
                                [Pos](const Run& R) { return R.Start <= Pos && Pos < R.End; });
  return run == L.Runs.end() ? nullptr : &*run;
}

std::size_t UniscribePiece::FaceAt(std::ptrdiff_t Pos) const {
  const Run* run = RunAt(lines_[Index(LineOf(Pos))], Pos);
  return run == nullptr ? 0 : run->Face;
}

int UniscribePiece::RunX(const Run& R, std::ptrdiff_t Pos, bool Trailing) const {
  const std::ptrdiff_t at = Pos - R.Start;
  if (!R.Shaped) {
    const auto end = R.Widths.begin() + at + (Trailing ? 1 : 0);
    return R.X + std::accumulate(R.Widths.begin(), end, 0);
  }
  int x = 0;
  ScriptCPtoX(Int(at), Trailing ? TRUE : FALSE, Int(R.End - R.Start),
              Int(static_cast<std::ptrdiff_t>(R.Glyphs.size())), R.Clusters.data(),
              R.Attributes.data(), R.Advances.data(), &R.Analysis, &x);
  return R.X + x;
}

int UniscribePiece::XOf(int Line, std::ptrdiff_t Pos) const {
  const LaidLine& line = lines_[Index(Line)];
  if (const Run* run = RunAt(line, Pos)) return RunX(*run, Pos, false);
  // The line's end: behind its last character.
  if (const Run* run = RunAt(line, Pos - 1)) return RunX(*run, Pos - 1, true);
  return 0;
}

std::ptrdiff_t UniscribePiece::IndexAt(int Line, int X) const {
  const LaidLine& line = lines_[Index(Line)];
  if (line.Runs.empty()) return line.Start;
  // The run under X, or the last one right of them all.
  const auto under = std::find_if(line.Runs.begin(), line.Runs.end(),
                                  [X](const Run& R) { return X < R.X + R.Width; });
  const Run* hit = under == line.Runs.end() ? &line.Runs.back() : &*under;
  const int x = std::clamp(X - hit->X, 0, hit->Width);
  if (!hit->Shaped) {
    int left = 0;
    for (std::size_t k = 0; k < hit->Widths.size(); ++k) {
      const int w = hit->Widths[k];
      // Never between the halves of a cluster (GDI runs hold none).
      if (x < left + (w + 1) / 2) return hit->Start + static_cast<std::ptrdiff_t>(k);
      left += w;
    }
    return hit->End;
  }
  int cp = 0;
  int trailing = 0;
  ScriptXtoCP(x, Int(hit->End - hit->Start), Int(static_cast<std::ptrdiff_t>(hit->Glyphs.size())),
              hit->Clusters.data(), hit->Attributes.data(), hit->Advances.data(), &hit->Analysis,
              &cp, &trailing);
  return std::clamp<std::ptrdiff_t>(hit->Start + cp + trailing, hit->Start, hit->End);
}

bool UniscribePiece::DrawsAlike(int Line, const UniscribePiece& Other, int Other_line) const {
  const LaidLine& a = lines_[Index(Line)];
  const LaidLine& b = Other.lines_[Index(Other_line)];
  if (fonts_ != Other.fonts_ || a.End - a.Start != b.End - b.Start || a.Height != b.Height ||
      a.Ascent != b.Ascent || a.Runs.size() != b.Runs.size()) {
    return false;
  }
  const std::u16string_view text(text_);
  const std::u16string_view other(Other.text_);
  if (text.substr(Size(a.Start), Size(a.End - a.Start)) !=
      other.substr(Size(b.Start), Size(b.End - b.Start))) {
    return false;
  }
  const auto bytes_equal = [](const auto& X, const auto& Y) {
    return X.size() == Y.size() &&
           (X.empty() || std::memcmp(X.data(), Y.data(), X.size() * sizeof X.front()) == 0);
  };
  for (std::size_t i = 0; i < a.Runs.size(); ++i) {
    const Run& x = a.Runs[i];
    const Run& y = b.Runs[i];
    if (x.Start - a.Start != y.Start - b.Start || x.End - a.Start != y.End - b.Start ||
        x.Face != y.Face || x.Shaped != y.Shaped || x.Natural != y.Natural || x.X != y.X ||
        x.Width != y.Width || std::memcmp(&x.Analysis, &y.Analysis, sizeof x.Analysis) != 0 ||
        !bytes_equal(x.Glyphs, y.Glyphs) || !bytes_equal(x.Clusters, y.Clusters) ||
        !bytes_equal(x.Attributes, y.Attributes) || !bytes_equal(x.Advances, y.Advances) ||
        !bytes_equal(x.Offsets, y.Offsets) || !bytes_equal(x.Widths, y.Widths)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- drawing

void UniscribePiece::DrawLine(HDC Dc, const LaidLine& L, int Left, int Top, COLORREF Color) const {
  SetTextColor(Dc, Color);
  for (const Run& run : L.Runs) {
    const FontChain& fonts = *fonts_;
    SelectObject(Dc, fonts.Font(run.Face));
    const int y = Top + L.Ascent - fonts.Ascent(run.Face);
    if (run.Shaped) {
      ScriptTextOut(Dc, fonts.Cache(run.Face), Left + run.X, y, 0, nullptr, &run.Analysis, nullptr,
                    0, run.Glyphs.data(), Int(static_cast<std::ptrdiff_t>(run.Glyphs.size())),
                    run.Advances.data(), nullptr, run.Offsets.data());
      continue;
    }
    const std::u16string_view text =
        std::u16string_view(text_).substr(Size(run.Start), Size(run.End - run.Start));
    if (run.Natural) {
      // ExtTextOutW places the glyphs by itself, which Wine does several
      // times faster than at the widths given.
      ExtTextOutW(Dc, Left + run.X, y, 0, nullptr, Chars(text), static_cast<UINT>(text.size()),
                  nullptr);
      continue;
    }
    // Tabs and other controls are drawn as spaces of their width.
    std::wstring part(Chars(text), text.size());
    std::replace_if(
        part.begin(), part.end(), [](wchar_t C) { return C < 0x20; }, L' ');
    ExtTextOutW(Dc, Left + run.X, y, 0, nullptr, part.c_str(), static_cast<UINT>(part.size()),
                run.Widths.data());
  }
}

void UniscribePiece::Draw(HDC Dc, POINT Origin, std::ptrdiff_t SelectionStart,
                          std::ptrdiff_t SelectionEnd, const RECT& Clip, const Colors& In) const {
  const int saved = SaveDC(Dc);
  SetBkMode(Dc, TRANSPARENT);
  SetTextAlign(Dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  const std::ptrdiff_t from = std::min(SelectionStart, SelectionEnd);
  const std::ptrdiff_t to = std::max(SelectionStart, SelectionEnd);
  for (const LaidLine& line : lines_) {
    const int top = Origin.y + line.Top;
    if (top >= Clip.bottom || top + line.Height <= Clip.top) continue;
    DrawLine(Dc, line, Origin.x, top, In.Text);
    if (from >= line.End || to <= line.Start || from == to) continue;
    // The selection: each run's selected part filled and drawn again in
    // the highlight's colours, clipped to it.
    HBRUSH brush = CreateSolidBrush(In.Highlight);
    for (const Run& run : line.Runs) {
      const std::ptrdiff_t a = std::max(from, run.Start);
      const std::ptrdiff_t b = std::min(to, run.End);
      if (a >= b) continue;
      const int x1 = RunX(run, a, false);
      const int x2 = RunX(run, b - 1, true);
      RECT box{Origin.x + std::min(x1, x2), top, Origin.x + std::max(x1, x2), top + line.Height};
      const int inner = SaveDC(Dc);
      IntersectClipRect(Dc, std::max(box.left, Clip.left), std::max(box.top, Clip.top),
                        std::min(box.right, Clip.right), std::min(box.bottom, Clip.bottom));
      FillRect(Dc, &box, brush);
      DrawLine(Dc, line, Origin.x, top, In.HighlightText);
      RestoreDC(Dc, inner);
    }
    DeleteObject(brush);
  }
  RestoreDC(Dc, saved);
}

}  // namespace textedit::win32
