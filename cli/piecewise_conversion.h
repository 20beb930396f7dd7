#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "kelto_text.h"

namespace kelto::cli {

enum class Direction : std::uint8_t { ToKeltoText, ToText };

// About as much as the caches hold, so that each converted piece is written
// out while it is still there.
inline constexpr std::size_t kPieceSize = std::size_t{1} << 20;

// Converts text piece by piece and hands each converted piece to sink, so the
// whole result never has to be held in memory at once. No piece ends inside a
// pair that the conversions read as one ("\#", CR LF), so the pieces joined
// are the conversion of the whole text. For ToKeltoText the text must be one
// that FindRefusedPair(text, breaks) accepts. Stops as soon as sink returns
// false, and then returns false.
bool ConvertInPieces(std::string_view text, Direction direction, LineBreaks breaks,
                     std::size_t piece_size, const std::function<bool(std::string_view)>& sink);

}  // namespace kelto::cli
