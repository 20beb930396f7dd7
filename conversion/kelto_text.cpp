#include "kelto_text.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "kelto_kernels.h"

namespace kelto {

namespace {

constexpr char kMarker = '#';
constexpr std::string_view kEscapedMarker = "\\#";
constexpr std::string_view kLineBreak = "\r\n";

std::size_t CountLineBreaks(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(kLineBreak); pos != std::string_view::npos;
       pos = text.find(kLineBreak, pos + kLineBreak.size())) {
    ++count;
  }
  return count;
}

}  // namespace

bool HasEscapedMarker(std::string_view text) {
  return text.find(kEscapedMarker) != std::string_view::npos;
}

std::string EscapeMarkers(std::string_view text) {
  std::string out;
  out.reserve(text.size() +
              static_cast<std::size_t>(std::count(text.begin(), text.end(), kMarker)));
  std::size_t done = 0;
  for (std::size_t pos = text.find(kMarker); pos != std::string_view::npos;
       pos = text.find(kMarker, done)) {
    out.append(text.substr(done, pos - done));
    out.append(kEscapedMarker);
    done = pos + 1;
  }
  out.append(text.substr(done));
  return out;
}

std::string JoinLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() - CountLineBreaks(text));
  std::size_t done = 0;
  for (std::size_t pos = text.find(kLineBreak); pos != std::string_view::npos;
       pos = text.find(kLineBreak, done)) {
    out.append(text.substr(done, pos - done));
    out.push_back(kMarker);
    done = pos + kLineBreak.size();
  }
  out.append(text.substr(done));
  return out;
}

TextScan ScanText(std::string_view text, LineBreaks breaks) {
  const detail::EncodeScan scan = detail::fast::ScanForEncode(text, breaks);
  return {scan.refused, scan.size};
}

RefusedPair FindRefusedPair(std::string_view text) {
  return FindRefusedPair(text, LineBreaks::CrLf);
}

RefusedPair FindRefusedPair(std::string_view text, LineBreaks breaks) {
  return detail::fast::ScanForEncode(text, breaks).refused;
}

bool IsRefusedText(std::string_view text) { return FindRefusedPair(text).reason != Refusal::None; }

std::size_t WriteKeltoText(std::string_view text, char* out, LineBreaks breaks) {
  return detail::fast::Encode(text, out, breaks);
}

TextScan TextToKeltoTextInto(std::string_view text, char* out, LineBreaks breaks) {
  const detail::EncodeScan result = detail::fast::EncodeGuarded(text, out, breaks);
  return {result.refused, result.size};
}

std::size_t TextSize(std::string_view kelto_text, LineBreaks breaks) {
  return detail::fast::DecodedSize(kelto_text, breaks);
}

std::size_t WriteText(std::string_view kelto_text, char* out, LineBreaks breaks) {
  return detail::fast::Decode(kelto_text, out, breaks);
}

std::string TextToKeltoText(std::string_view text) {
  return TextToKeltoText(text, LineBreaks::CrLf);
}

std::string TextToKeltoText(std::string_view text, LineBreaks breaks) {
  const detail::EncodeScan scan = detail::fast::ScanForEncode(text, breaks);
  if (scan.refused.reason != Refusal::None) return std::string(text);
  std::string out(scan.size, '\0');
  [[maybe_unused]] const std::size_t written = detail::fast::Encode(text, out.data(), breaks);
  assert(written == out.size());
  return out;
}

std::string KeltoTextToText(std::string_view text) {
  return KeltoTextToText(text, LineBreaks::CrLf);
}

std::string KeltoTextToText(std::string_view text, LineBreaks breaks) {
  std::string out(detail::fast::DecodedSize(text, breaks), '\0');
  [[maybe_unused]] const std::size_t written = detail::fast::Decode(text, out.data(), breaks);
  assert(written == out.size());
  return out;
}

std::int32_t splitscount(std::string_view data, std::string_view separator) {
  if (separator.empty()) return 1;
  std::size_t count = 0;
  for (std::size_t pos = data.find(separator); pos != std::string_view::npos;
       pos = data.find(separator, pos + separator.size())) {
    ++count;
  }
  if (!data.ends_with(separator)) ++count;
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(std::min(count, kMax));
}

}  // namespace kelto
