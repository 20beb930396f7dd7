#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "kelto_text.h"

namespace kelto::cli {

enum class Direction : std::uint8_t { ToKeltoText, ToText };

// About as much as the caches hold, so that each converted piece is written
// out while it is still there.
inline constexpr std::size_t kPieceSize = std::size_t{512} << 10;

struct PieceOptions {
  std::size_t piece_size = kPieceSize;
  // Pieces converted at the same time, each on its own thread; the pieces
  // still reach the sink one by one and in order, so the result is the
  // same for every number.
  unsigned threads = 1;
};

// Changed: a piece's converted size is not the planned one, since the text
// changed after the plan was made.
enum class PiecesOutcome : std::uint8_t { Done, SinkFailed, Refused, Changed };

struct PiecesResult {
  PiecesOutcome outcome = PiecesOutcome::Done;
  RefusedPair refused;  // for Refused: offset in the whole text
};

// FindRefusedPair(text, breaks) on several threads at once, each on its own
// part of the text; parts behind a refused pair are left unread.
RefusedPair FindRefusedPairInParts(std::string_view text, LineBreaks breaks, unsigned threads);

// Converts text piece by piece and hands each converted piece to sink, so the
// whole result never has to be held in memory at once. No piece ends inside a
// pair that the conversions read as one ("\#", CR LF), so the pieces joined
// are the conversion of the whole text. Stops as soon as sink returns false.
//
// ToKeltoText is meant for a text that FindRefusedPair(text, breaks) has
// accepted, and checks every piece again as it converts it: should the text
// have changed since (a file that another program writes to), a refused pair
// stops the conversion before its piece reaches the sink.
PiecesResult ConvertInPieces(std::string_view text, Direction direction, LineBreaks breaks,
                             const PieceOptions& options,
                             const std::function<bool(std::string_view)>& sink);

// Where the converted pieces go in the whole converted text, so that each
// can be put in place on its own.
struct PiecePlan {
  std::vector<std::size_t> ends;    // of the pieces in the text
  std::vector<std::size_t> places;  // of the converted pieces, and the whole size at the back
  std::size_t ConvertedSize() const { return places.back(); }
};

// Cuts text into pieces as ConvertInPieces does and measures each piece's
// conversion, on several threads.
PiecePlan PlanPieces(std::string_view text, Direction direction, LineBreaks breaks,
                     const PieceOptions& options);

// Converts text into out (room for plan.ConvertedSize() bytes) on several
// threads, each piece straight to its place, so that no single thread
// carries all the bytes. Checks every piece again as ConvertInPieces does,
// and stops with Changed when a piece's conversion does not have its
// planned size; out then holds an unfinished text.
PiecesResult ConvertIntoPlace(std::string_view text, Direction direction, LineBreaks breaks,
                              const PieceOptions& options, const PiecePlan& plan, char* out);

}  // namespace kelto::cli
