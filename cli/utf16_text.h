#pragma once

// Text mode on UTF-16: a text that begins with the UTF-16 byte order mark
// (FF FE little-endian, FE FF big-endian) is converted on its code units,
// by the rules that apply to bytes elsewhere. The functions take the bytes
// behind the mark, an even number of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kelto_text.h"

namespace kelto::cli {

enum class ByteOrder : std::uint8_t { LittleEndian, BigEndian };

inline constexpr std::size_t kUtf16MarkSize = 2;

// The byte order of a text that begins with a UTF-16 byte order mark.
std::optional<ByteOrder> Utf16Mark(std::string_view text);

char16_t UnitAt(std::string_view bytes, std::size_t i, ByteOrder order);

// Writes unit at out in the byte order; returns the bytes written (2).
std::size_t PutUnit(char16_t unit, ByteOrder order, char* out);

// The guard of text mode (LineBreaks::Unix) on code units; the offset
// counts code units.
RefusedPair FindRefusedUnits(std::string_view bytes, ByteOrder order);

// The conversions of text mode on code units, into out (room for twice the
// bytes). A cut between two calls must not fall inside "\#" or CR LF.
std::size_t WriteKeltoText16(std::string_view bytes, ByteOrder order, char* out);
std::size_t WriteText16(std::string_view bytes, ByteOrder order, LineBreaks breaks, char* out);

// Does a cut before unit `at` fall inside "\#" or CR LF?
bool SplitsUnitPair(std::string_view bytes, std::size_t at, ByteOrder order);

}  // namespace kelto::cli
