/*
 * Converts UTF-16 text to and from the marker form directly on its code units: each unit is read
 * through UnitAt and written through PutUnit, so the result keeps the byte order of the input.
 * Utf16Mark takes that order from the first two bytes, and the other functions work on what lies
 * behind them. WriteKeltoText16 has no guard, so a text must pass FindRefusedUnits first if
 * WriteText16 is to give it back. No state is carried between calls, so a cut has to be checked
 * with SplitsUnitPair.
 */
#include "utf16_text.h"

namespace kelto::cli {

namespace {

constexpr char16_t kMarker = u'#';
constexpr char16_t kBackslash = u'\\';
constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

}  // namespace

std::optional<ByteOrder> Utf16Mark(std::string_view text) {
  if (text.starts_with("\xff\xfe")) return ByteOrder::LittleEndian;
  if (text.starts_with("\xfe\xff")) return ByteOrder::BigEndian;
  return std::nullopt;
}

char16_t UnitAt(std::string_view bytes, std::size_t i, ByteOrder order) {
  // Through unsigned char, so that a byte such as 0xFF is not sign-extended over the other half of
  // the unit.
  const auto first = static_cast<unsigned char>(bytes[2 * i]);
  const auto second = static_cast<unsigned char>(bytes[(2 * i) + 1]);
  return order == ByteOrder::LittleEndian ? static_cast<char16_t>(first | (second << 8U))
                                          : static_cast<char16_t>((first << 8U) | second);
}

std::size_t PutUnit(char16_t unit, ByteOrder order, char* out) {
  const auto low = static_cast<char>(unit & 0xFFU);
  const auto high = static_cast<char>(unit >> 8U);
  out[0] = order == ByteOrder::LittleEndian ? low : high;
  out[1] = order == ByteOrder::LittleEndian ? high : low;
  return 2;
}

RefusedPair FindRefusedUnits(std::string_view bytes, ByteOrder order) {
  const std::size_t units = bytes.size() / 2;
  // Written as i + 1 < units because units - 1 would wrap for an empty text. A backslash in the
  // last unit starts no pair and is accepted.
  for (std::size_t i = 0; i + 1 < units; ++i) {
    if (UnitAt(bytes, i, order) != kBackslash) continue;
    const char16_t next = UnitAt(bytes, i + 1, order);
    if (next == kMarker) return {Refusal::EscapedMarker, i};
    if (next == kLf || (next == kCr && i + 2 < units && UnitAt(bytes, i + 2, order) == kLf)) {
      return {Refusal::BackslashBeforeLineBreak, i};
    }
  }
  return {};
}

std::size_t WriteKeltoText16(std::string_view bytes, ByteOrder order, char* out) {
  const std::size_t units = bytes.size() / 2;
  char* const start = out;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = UnitAt(bytes, i, order);
    // The only unit that grows, from two bytes to four; this sets the room that out needs.
    if (unit == kMarker) {
      out += PutUnit(kBackslash, order, out);
      out += PutUnit(kMarker, order, out);
    } else if (unit == kLf) {
      out += PutUnit(kMarker, order, out);
    } else if (unit == kCr && i + 1 < units && UnitAt(bytes, i + 1, order) == kLf) {
      out += PutUnit(kMarker, order, out);
      ++i;
    } else {
      out += PutUnit(unit, order, out);
    }
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t WriteText16(std::string_view bytes, ByteOrder order, LineBreaks breaks, char* out) {
  const std::size_t units = bytes.size() / 2;
  char* const start = out;
  const auto line_break = [&] {
    if (breaks == LineBreaks::CrLf) out += PutUnit(kCr, order, out);
    out += PutUnit(kLf, order, out);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = UnitAt(bytes, i, order);
    const char16_t next = i + 1 < units ? UnitAt(bytes, i + 1, order) : u'\0';
    // Must come before the test for a lone marker. Skipping the marker here keeps it from being
    // read again as a line break.
    if (unit == kBackslash && i + 1 < units && next == kMarker) {
      out += PutUnit(kMarker, order, out);
      ++i;
    } else if (unit == kMarker) {
      line_break();
    } else if (breaks == LineBreaks::Unix && unit == kCr && i + 1 < units && next == kLf) {
      line_break();
      ++i;
    } else {
      out += PutUnit(unit, order, out);
    }
  }
  return static_cast<std::size_t>(out - start);
}

// Reads the units on both sides of the cut, so at must be at least 1 and less than the number of
// units.
bool SplitsUnitPair(std::string_view bytes, std::size_t at, ByteOrder order) {
  const char16_t before = UnitAt(bytes, at - 1, order);
  const char16_t after = UnitAt(bytes, at, order);
  return (before == kBackslash && after == kMarker) || (before == kCr && after == kLf);
}

}  // namespace kelto::cli
