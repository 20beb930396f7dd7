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
#include <optional>
#include <string>
#include <string_view>

namespace kelto {

// The window's conversions and its steps (line breaks are CR LF).

// JoinLines(EscapeMarkers(text)), or the text unchanged when FindRefusedPair
// finds a pair in it.
std::string TextToKeltoText(std::string_view text);

// Every "#" not directly preceded by "\" becomes CR LF, then every "\#"
// becomes "#". Accepts every string.
std::string KeltoTextToText(std::string_view text);

// Does the text hold the escaped marker "\#" anywhere?
bool HasEscapedMarker(std::string_view text);

// Every "#" becomes "\#".
std::string EscapeMarkers(std::string_view text);

// Every CR LF pair becomes "#", pairs taken from left to right.
std::string JoinLines(std::string_view text);

// The same for a string handed over, such as a read of the window's text:
// the join only shrinks, so it is done in the string's own buffer, which
// the result takes over; no second copy of the text is made.
std::string JoinLines(std::string&& text);

// A C string, such as a literal, is read as a view.
inline std::string JoinLines(const char* text) { return JoinLines(std::string_view(text)); }

// Number of non-overlapping occurrences of separator, from left to right,
// plus one unless data ends with separator; at most INT32_MAX. The program
// passes "#"; an empty separator splits nothing and gives 1.
std::int32_t splitscount(std::string_view data, std::string_view separator);

// What counts as a line break. CrLf is the window's: only CR LF. Unix is the
// command-line filter's default: a lone LF is a line break as well as CR LF
// on the way in (so a backslash before either is refused), and every line
// break is written as LF on the way out, markers and CR LF pairs alike.
enum class LineBreaks : std::uint8_t { CrLf, Unix };

// The guard. A text that cannot become Kelto-Text without losing something
// on the way back holds the escaped marker "\#", or a backslash directly
// before a line break, which would join with the marker into "\#".
enum class Refusal : std::uint8_t { None, EscapedMarker, BackslashBeforeLineBreak };

struct RefusedPair {
  Refusal reason = Refusal::None;
  std::size_t offset = 0;  // byte offset of the backslash in the text searched
  bool operator==(const RefusedPair&) const = default;
};

// The longest refused pair: backslash, CR, LF.
inline constexpr std::size_t kLongestRefusedPair = 3;

// The first refused pair of text, or {Refusal::None, 0}; the scan stops
// there. A pair counts only when all its bytes lie inside text, so a text can
// be checked piece by piece: begin each piece kLongestRefusedPair - 1 bytes
// before the end of the one before, and add the piece's start to the offset.
RefusedPair FindRefusedPair(std::string_view text, LineBreaks breaks);

// The window's guard and escape step in one: EscapeMarkers(text), or nothing
// when FindRefusedPair(text, LineBreaks::CrLf) finds a pair. The guard goes
// with the pass that measures the result, so that a refused text is read
// once and an accepted one twice (the guard alone would be a third pass).
std::optional<std::string> EscapeMarkersUnlessRefused(std::string_view text);

// The buffer functions, for large texts and callers with their own buffers:
// one pass each, no allocation, no guard. A write needs room for its result,
// the exact size or MaxConvertedSize of the input, and writes nothing behind
// it.

// No conversion result is longer than twice its input.
constexpr std::size_t MaxConvertedSize(std::size_t input_size) { return 2 * input_size; }

// The exact length of the escaped and joined text (with lone LFs joined as
// well for LineBreaks::Unix); for CrLf that of JoinLines(EscapeMarkers(text)).
std::size_t KeltoTextSize(std::string_view text, LineBreaks breaks);

// Writes the escaped and joined text to out and returns its length.
std::size_t WriteKeltoText(std::string_view text, char* out, LineBreaks breaks);

// What a guarded write found: no refused pair and the length written, or the
// first refused pair (and a length of 0).
struct GuardedWrite {
  RefusedPair refused;
  std::size_t size = 0;
  bool operator==(const GuardedWrite&) const = default;
};

// WriteKeltoText with the guard in the same pass, for an output that is
// dropped when the text is refused (a buffer of the caller's): checks every
// pair as it writes and stops at the first refused one. The room needed is
// that of WriteKeltoText; a refused text leaves out holding an unfinished
// result, never written behind the whole result's length. A piece of a
// larger text passes the bytes that follow it as behind, so that a pair that
// begins in the piece and ends behind it counts (only the first
// kLongestRefusedPair - 1 bytes of behind are looked at).
GuardedWrite WriteKeltoTextGuarded(std::string_view text, char* out, LineBreaks breaks,
                                   std::string_view behind = {});

// The exact length of the text that WriteText writes; for CrLf that of
// KeltoTextToText(kelto_text).
std::size_t TextSize(std::string_view kelto_text, LineBreaks breaks);

// Writes the text of kelto_text to out and returns its length.
std::size_t WriteText(std::string_view kelto_text, char* out, LineBreaks breaks);

}  // namespace kelto
