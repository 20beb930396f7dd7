#pragma once

// A deliberately naive model of the conversions, written step by step as the
// format defines them: replace-all with find and append, and the decoding's
// original pass loop, which deletes each marker and inserts CR LF in place
// (quadratic). The tests, the fuzzer and the benchmark compare the library
// with it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelto_text.h"

namespace kelto::reference {

// Every occurrence of pattern, found from left to right; the search resumes
// behind each match, so matches never overlap and the replacement is never
// searched again.
inline std::string ReplaceAll(std::string_view text, std::string_view pattern,
                              std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t hit = text.find(pattern, from);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(from, hit - from));
    out.append(replacement);
    from = hit + pattern.size();
  }
  out.append(text.substr(from));
  return out;
}

// The piece counter, literally: positions from 1, compare n characters at
// each position (fewer where the data ends).
inline std::int32_t SplitsCount(const std::string& data, const std::string& separator) {
  const std::size_t length = data.size();
  const std::size_t n = separator.size();
  std::int32_t count = 0;
  std::size_t position = 1;
  while (position <= length) {
    if (data.substr(position - 1, n) == separator) {
      ++count;
      position += n;
    } else {
      ++position;
    }
  }
  const bool ends_with_separator = length >= n && data.substr(length - n) == separator;
  if (!ends_with_separator) ++count;
  return count;
}

// The first offending pair: the earliest of the searches for the escaped
// marker and for a backslash before a line break.
inline RefusedPair FindRefusedPair(std::string_view text, LineBreaks breaks = LineBreaks::CrLf) {
  RefusedPair first;
  std::size_t first_at = std::string_view::npos;
  const auto consider = [&](std::string_view pair, Refusal reason) {
    const std::size_t at = text.find(pair);
    if (at < first_at) {
      first_at = at;
      first = {reason, at};
    }
  };
  consider("\\#", Refusal::EscapedMarker);
  consider("\\\r\n", Refusal::BackslashBeforeLineBreak);
  if (breaks == LineBreaks::Unix) consider("\\\n", Refusal::BackslashBeforeLineBreak);
  return first;
}

inline std::string EscapeMarkers(std::string_view text) { return ReplaceAll(text, "#", "\\#"); }
inline std::string JoinLines(std::string_view text) { return ReplaceAll(text, "\r\n", "#"); }

// The two replace-all passes, no guard.
inline std::string EncodeByReplaceAll(std::string_view text, LineBreaks breaks = LineBreaks::CrLf) {
  std::string out = reference::JoinLines(reference::EscapeMarkers(text));
  if (breaks == LineBreaks::Unix) out = ReplaceAll(out, "\n", "#");
  return out;
}

inline std::string TextToKeltoText(std::string_view text, LineBreaks breaks = LineBreaks::CrLf) {
  if (reference::FindRefusedPair(text, breaks).reason != Refusal::None) return std::string(text);
  return reference::EncodeByReplaceAll(text, breaks);
}

// The decoding as two passes: every "#" that the input does not escape
// becomes CR LF, then every "\#" becomes "#".
inline std::string DecodeByReplaceAll(std::string_view text) {
  std::string lines;
  std::size_t from = 0;
  for (;;) {
    const std::size_t hit = text.find('#', from);
    if (hit == std::string_view::npos) break;
    lines.append(text.substr(from, hit - from));
    lines.append(hit > 0 && text[hit - 1] == '\\' ? "#" : "\r\n");
    from = hit + 1;
  }
  lines.append(text.substr(from));
  return ReplaceAll(lines, "\\#", "#");
}

// The decoding's original loop over one working copy.
inline std::string DecodeByPassLoop(std::string data) {
  const std::int32_t passes = SplitsCount(data, "#") + 1;
  std::size_t cursor = 0;  // a position from 1; 0 for none
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    const std::size_t hit = data.find('#', cursor);  // at or after position cursor + 1
    cursor = hit == std::string::npos ? 0 : hit + 1;
    if (cursor == 0) continue;
    const bool escaped = cursor > 1 && data[cursor - 2] == '\\';
    if (!escaped) {
      data.erase(cursor - 1, 1);
      data.insert(cursor - 1, "\r\n");
    }
  }
  return ReplaceAll(data, "\\#", "#");
}

inline std::string KeltoTextToText(std::string_view text, LineBreaks breaks = LineBreaks::CrLf) {
  std::string out = reference::DecodeByPassLoop(std::string(text));
  if (breaks == LineBreaks::Unix) out = ReplaceAll(out, "\r\n", "\n");
  return out;
}

}  // namespace kelto::reference
