#include "piecewise_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "kelto_reference.h"
#include "kelto_text.h"

namespace kelto::cli {
namespace {

std::string ConvertAll(std::string_view text, Direction direction, LineBreaks breaks,
                       std::size_t piece_size, std::vector<std::size_t>* piece_sizes = nullptr) {
  std::string joined;
  const bool finished =
      ConvertInPieces(text, direction, breaks, piece_size, [&](std::string_view piece) {
        joined += piece;
        if (piece_sizes != nullptr) piece_sizes->push_back(piece.size());
        return true;
      });
  EXPECT_TRUE(finished);
  return joined;
}

// Every text up to six bytes over the bytes that form pairs, cut into pieces
// of every small size, must convert as the whole text does.
TEST(PiecewiseConversion, PiecesJoinToTheWholeConversion) {
  const std::string alphabet = "a#\\\r\n";
  for (const LineBreaks breaks : {LineBreaks::CrLf, LineBreaks::Unix}) {
    std::vector<std::string> texts = {""};
    for (std::size_t begin = 0, length = 0; length < 6; ++length) {
      const std::size_t end = texts.size();
      for (std::size_t i = begin; i < end; ++i) {
        std::transform(alphabet.begin(), alphabet.end(), std::back_inserter(texts),
                       [&texts, i](char c) { return texts[i] + c; });
      }
      begin = end;
    }
    for (const std::string& text : texts) {
      for (std::size_t piece_size = 1; piece_size <= 4; ++piece_size) {
        SCOPED_TRACE(::testing::PrintToString(text) + " in pieces of " +
                     std::to_string(piece_size));
        EXPECT_EQ(ConvertAll(text, Direction::ToText, breaks, piece_size),
                  reference::KeltoTextToText(text, breaks));
        if (FindRefusedPair(text, breaks).reason == Refusal::None) {
          EXPECT_EQ(ConvertAll(text, Direction::ToKeltoText, breaks, piece_size),
                    reference::TextToKeltoText(text, breaks));
        }
      }
    }
  }
}

TEST(PiecewiseConversion, PiecesKeepTheirSizeAndSinkCanStop) {
  std::vector<std::size_t> sizes;
  ConvertAll("abcdefg", Direction::ToText, LineBreaks::CrLf, 3, &sizes);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 1}));

  int calls = 0;
  EXPECT_FALSE(ConvertInPieces("abcdefg", Direction::ToText, LineBreaks::CrLf, 2,
                               [&calls](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kelto::cli
