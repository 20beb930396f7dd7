#include "kelto_text.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "kelto_kernels.h"

namespace kelto {

namespace {

using detail::kCR;
using detail::kEscape;
using detail::kLF;
using detail::kMarker;

constexpr char kEscapedMarker[] = {kEscape, kMarker};
constexpr char kLineBreak[] = {kCR, kLF};

// The window's steps are replace-all passes, one find and append per match.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement, std::size_t result_size) {
  std::string out;
  out.reserve(result_size);
  std::size_t done = 0;
  for (std::size_t pos = text.find(pattern); pos != std::string_view::npos;
       pos = text.find(pattern, done)) {
    out.append(text.substr(done, pos - done));
    out.append(replacement);
    done = pos + pattern.size();
  }
  out.append(text.substr(done));
  return out;
}

std::size_t Count(std::string_view text, std::string_view pattern) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(pattern); pos != std::string_view::npos;
       pos = text.find(pattern, pos + pattern.size())) {
    ++count;
  }
  return count;
}

const detail::KernelsFor& Fast(LineBreaks breaks) { return detail::FastKernels().For(breaks); }

}  // namespace

std::string TextToKeltoText(std::string_view text) {
  // Guard and length in one pass: the guard alone would be a pass more.
  const detail::KernelsFor& kernels = Fast(LineBreaks::CrLf);
  const detail::EncodeScan scan = kernels.scan_for_encode(text);
  if (scan.refused.reason != Refusal::None) return std::string(text);
  std::string out(scan.size, '\0');
  [[maybe_unused]] const std::size_t written = kernels.write_kelto_text(text, out.data());
  assert(written == out.size());
  return out;
}

std::string KeltoTextToText(std::string_view text) {
  const detail::KernelsFor& kernels = Fast(LineBreaks::CrLf);
  std::string out(kernels.text_size(text), '\0');
  [[maybe_unused]] const std::size_t written = kernels.write_text(text, out.data());
  assert(written == out.size());
  return out;
}

bool HasEscapedMarker(std::string_view text) {
  return text.find(std::string_view(kEscapedMarker, 2)) != std::string_view::npos;
}

std::string EscapeMarkers(std::string_view text) {
  const std::string_view marker(&kMarker, 1);
  return ReplaceAll(text, marker, std::string_view(kEscapedMarker, 2),
                    text.size() + Count(text, marker));
}

std::optional<std::string> EscapeMarkersUnlessRefused(std::string_view text) {
  const detail::EncodeScan scan = Fast(LineBreaks::CrLf).scan_for_encode(text);
  if (scan.refused.reason != Refusal::None) return std::nullopt;
  return ReplaceAll(text, std::string_view(&kMarker, 1), std::string_view(kEscapedMarker, 2),
                    text.size() + scan.markers);
}

std::string JoinLines(std::string_view text) {
  const std::string_view line_break(kLineBreak, 2);
  return ReplaceAll(text, line_break, std::string_view(&kMarker, 1),
                    text.size() - Count(text, line_break));
}

std::string JoinLines(std::string&& text) {
  // Written over the text from the front: each stretch between two pairs
  // moves left by the number of pairs before it, and the search for the
  // next pair reads only bytes that no write has reached.
  const std::string_view line_break(kLineBreak, 2);
  const std::string_view in(text);
  std::size_t pair = in.find(line_break);
  if (pair == std::string_view::npos) return std::move(text);
  char* const out = text.data();
  std::size_t size = pair;
  while (pair != std::string_view::npos) {
    out[size++] = kMarker;
    const std::size_t from = pair + line_break.size();
    pair = in.find(line_break, from);
    const std::size_t to = pair == std::string_view::npos ? in.size() : pair;
    std::memmove(out + size, out + from, to - from);
    size += to - from;
  }
  text.resize(size);
  return std::move(text);
}

std::int32_t splitscount(std::string_view data, std::string_view separator) {
  if (separator.empty()) return 1;
  std::size_t count = Count(data, separator);
  if (!data.ends_with(separator)) ++count;
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(std::min(count, kMax));
}

RefusedPair FindRefusedPair(std::string_view text, LineBreaks breaks) {
  return Fast(breaks).find_refused_pair(text);
}

std::size_t KeltoTextSize(std::string_view text, LineBreaks breaks) {
  return Fast(breaks).scan_for_encode(text).size;
}

std::size_t WriteKeltoText(std::string_view text, char* out, LineBreaks breaks) {
  return Fast(breaks).write_kelto_text(text, out);
}

GuardedWrite WriteKeltoTextGuarded(std::string_view text, char* out, LineBreaks breaks,
                                   std::string_view behind) {
  const GuardedWrite written = Fast(breaks).write_kelto_text_guarded(text, out);
  if (written.refused.reason != Refusal::None || text.empty() || behind.empty()) return written;
  // The loops judge the pairs that lie wholly in text; those that begin in
  // its last bytes and end behind it are judged on the seam.
  constexpr std::size_t kReach = kLongestRefusedPair - 1;
  char seam[2 * kReach];
  const std::size_t head = std::min(text.size(), kReach);
  const std::size_t tail = std::min(behind.size(), kReach);
  std::copy_n(text.end() - static_cast<std::ptrdiff_t>(head), head, seam);
  std::copy_n(behind.begin(), tail, seam + head);
  const RefusedPair refused = FindRefusedPair(std::string_view(seam, head + tail), breaks);
  if (refused.reason == Refusal::None || refused.offset >= head) return written;
  return {{refused.reason, text.size() - head + refused.offset}, 0};
}

std::size_t TextSize(std::string_view kelto_text, LineBreaks breaks) {
  return Fast(breaks).text_size(kelto_text);
}

std::size_t WriteText(std::string_view kelto_text, char* out, LineBreaks breaks) {
  return Fast(breaks).write_text(kelto_text, out);
}

}  // namespace kelto
