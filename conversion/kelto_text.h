#pragma once

// Kelto-Text: the one-line form of a multi-line text. In Kelto-Text "#"
// stands for a line break (CR LF) and the escaped marker "\#" for a literal
// "#". Every function here is a pure function of its arguments.
//
// A text is a string of bytes. Every byte that the conversions look at is
// ASCII ("#", "\", CR, LF), so they work unchanged on UTF-8 and on any
// single-byte code page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelto {

// The guard of TextToKeltoText: does the text hold "\#" anywhere?
bool HasEscapedMarker(std::string_view text);

// Every "#" becomes "\#".
std::string EscapeMarkers(std::string_view text);

// Every CR LF pair becomes "#", pairs taken from left to right.
std::string JoinLines(std::string_view text);

// A text that TextToKeltoText cannot turn into Kelto-Text without losing
// something on the way back: it holds the escaped marker "\#", or a
// backslash directly before a line break (CR LF), which would join with the
// marker into "\#".
enum class Refusal : std::uint8_t { None, EscapedMarker, BackslashBeforeLineBreak };

struct RefusedPair {
  Refusal reason = Refusal::None;
  std::size_t offset = 0;  // byte offset of the backslash of the first offending pair
  bool operator==(const RefusedPair&) const = default;
};

// The first offending pair, or {Refusal::None, 0}.
RefusedPair FindRefusedPair(std::string_view text);

// The combined guard that TextToKeltoText and the window's command use.
bool IsRefusedText(std::string_view text);

// JoinLines(EscapeMarkers(text)), or the text unchanged when IsRefusedText.
std::string TextToKeltoText(std::string_view text);

// Every "#" not directly preceded by "\" becomes CR LF, then every "\#"
// becomes "#". Accepts every string.
std::string KeltoTextToText(std::string_view text);

// The variants for files with Unix line breaks, as the command-line filter
// uses them by default. With LineBreaks::Unix a lone LF counts as a line
// break as well as CR LF on the way in (so a backslash before either is
// refused), and every line break is written as LF on the way out, markers
// and CR LF pairs alike. LineBreaks::CrLf is exactly the functions above.
enum class LineBreaks : std::uint8_t { CrLf, Unix };

RefusedPair FindRefusedPair(std::string_view text, LineBreaks breaks);
std::string TextToKeltoText(std::string_view text, LineBreaks breaks);
std::string KeltoTextToText(std::string_view text, LineBreaks breaks);

// For large texts and callers with their own buffers; one pass each.
//
// ScanText finds what FindRefusedPair finds and, in the same pass, the exact
// length of the escaped and joined text: JoinLines(EscapeMarkers(text)) for
// LineBreaks::CrLf, with lone LFs joined as well for LineBreaks::Unix. The
// length is given for a refused text too; the guard is the caller's.
struct TextScan {
  RefusedPair refused;
  std::size_t kelto_text_size = 0;
};
TextScan ScanText(std::string_view text, LineBreaks breaks = LineBreaks::CrLf);

// Writes the escaped and joined text (no guard) to out, which must hold
// ScanText(text, breaks).kelto_text_size bytes, and returns that length.
// Nothing behind the result is touched.
std::size_t WriteKeltoText(std::string_view text, char* out, LineBreaks breaks = LineBreaks::CrLf);

// No conversion result is longer than twice its input.
constexpr std::size_t MaxConvertedSize(std::size_t input_size) { return 2 * input_size; }

// TextToKeltoText into the caller's buffer, guard and conversion in one
// pass: out must hold MaxConvertedSize(text.size()) bytes (or the exact
// length). Returns the first refused pair, or no refusal and the length of the
// Kelto-Text written to out; of a refused text out holds nothing of use.
// Nothing behind the result is touched.
TextScan TextToKeltoTextInto(std::string_view text, char* out,
                             LineBreaks breaks = LineBreaks::CrLf);

// The exact length of KeltoTextToText(kelto_text, breaks).
std::size_t TextSize(std::string_view kelto_text, LineBreaks breaks = LineBreaks::CrLf);

// Writes KeltoTextToText(kelto_text, breaks) to out, which must hold
// TextSize(kelto_text, breaks) or MaxConvertedSize(kelto_text.size()) bytes,
// and returns the length written. Nothing behind the result is touched.
std::size_t WriteText(std::string_view kelto_text, char* out, LineBreaks breaks = LineBreaks::CrLf);

// Number of non-overlapping occurrences of separator, from left to right,
// plus one unless data ends with separator; at most INT32_MAX. The program
// passes "#"; an empty separator splits nothing and gives 1.
std::int32_t splitscount(std::string_view data, std::string_view separator);

}  // namespace kelto
