#include "kelto_text.h"

#include <cassert>

namespace kelto {

namespace {
constexpr char kMarker = '#';
constexpr char kEscape = '\\';
constexpr char kCR = '\r';
constexpr char kLF = '\n';
}  // namespace

bool HasEscapedMarker(std::string_view text) { return text.find("\\#") != std::string_view::npos; }

std::string EscapeMarkers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == kMarker) out.push_back(kEscape);
    out.push_back(c);
  }
  return out;
}

std::string JoinLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kCR && i + 1 < text.size() && text[i + 1] == kLF) {
      out.push_back(kMarker);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

RefusedPair FindRefusedPair(std::string_view text) { return FindRefusedPair(text, LineBreaks::CrLf); }

RefusedPair FindRefusedPair(std::string_view text, LineBreaks breaks) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != kEscape) continue;
    if (text[i + 1] == kMarker) return {Refusal::EscapedMarker, i};
    if (text[i + 1] == kCR && i + 2 < text.size() && text[i + 2] == kLF) {
      return {Refusal::BackslashBeforeLineBreak, i};
    }
    if (breaks == LineBreaks::Unix && text[i + 1] == kLF) return {Refusal::BackslashBeforeLineBreak, i};
  }
  return {};
}

bool IsRefusedText(std::string_view text) { return FindRefusedPair(text).reason != Refusal::None; }

std::string TextToKeltoText(std::string_view text) {
  if (IsRefusedText(text)) return std::string(text);
  return JoinLines(EscapeMarkers(text));
}

std::string TextToKeltoText(std::string_view text, LineBreaks breaks) {
  if (breaks == LineBreaks::CrLf) return TextToKeltoText(text);
  if (FindRefusedPair(text, breaks).reason != Refusal::None) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kMarker) {
      out += "\\#";
    } else if (c == kLF) {
      out.push_back(kMarker);
    } else if (c == kCR && i + 1 < text.size() && text[i + 1] == kLF) {
      out.push_back(kMarker);
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string KeltoTextToText(std::string_view text, LineBreaks breaks) {
  if (breaks == LineBreaks::CrLf) return KeltoTextToText(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kEscape && i + 1 < text.size() && text[i + 1] == kMarker) {
      out.push_back(kMarker);
      ++i;
    } else if (c == kMarker) {
      out.push_back(kLF);
    } else if (c == kCR && i + 1 < text.size() && text[i + 1] == kLF) {
      out.push_back(kLF);
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string KeltoTextToText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kEscape && i + 1 < text.size() && text[i + 1] == kMarker) {
      out.push_back(kMarker);
      ++i;
    } else if (c == kMarker) {
      out.push_back(kCR);
      out.push_back(kLF);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::int32_t splitscount(std::string_view data, std::string_view separator) {
  assert(!separator.empty());
  std::int32_t count = 0;
  for (std::size_t pos = data.find(separator); pos != std::string_view::npos;
       pos = data.find(separator, pos + separator.size())) {
    ++count;
  }
  const bool ends_with_separator =
      data.size() >= separator.size() && data.substr(data.size() - separator.size()) == separator;
  if (!ends_with_separator) ++count;
  return count;
}

}  // namespace kelto
