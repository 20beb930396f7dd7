#include "piecewise_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kelto_reference.h"
#include "kelto_text.h"

namespace kelto::cli {
namespace {

// The two ways to a whole converted text: pieces handed to a sink in order,
// or each piece put at its planned place.
enum class Way : std::uint8_t { ThroughSink, IntoPlace };
constexpr Way kWays[] = {Way::ThroughSink, Way::IntoPlace};

std::string ConvertAll(Way way, std::string_view text, Direction direction, LineBreaks breaks,
                       std::size_t piece_size, unsigned threads = 1) {
  const PieceOptions options{piece_size, threads};
  if (way == Way::IntoPlace) {
    const PiecePlan plan = PlanPieces(text, direction, breaks, options);
    std::string placed(plan.ConvertedSize(), '?');
    EXPECT_EQ(ConvertIntoPlace(text, direction, breaks, options, plan, placed.data()).outcome,
              PiecesOutcome::Done);
    return placed;
  }
  std::string joined;
  const PiecesResult result =
      ConvertInPieces(text, direction, breaks, options, [&](std::string_view piece) {
        joined += piece;
        return true;
      });
  EXPECT_EQ(result.outcome, PiecesOutcome::Done);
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
        for (const Way way : kWays) {
          SCOPED_TRACE(::testing::PrintToString(text) + " in pieces of " +
                       std::to_string(piece_size) + (way == Way::IntoPlace ? " into place" : ""));
          EXPECT_EQ(ConvertAll(way, text, Direction::ToText, breaks, piece_size),
                    reference::KeltoTextToText(text, breaks));
          if (FindRefusedPair(text, breaks).reason == Refusal::None) {
            EXPECT_EQ(ConvertAll(way, text, Direction::ToKeltoText, breaks, piece_size),
                      reference::TextToKeltoText(text, breaks));
          }
        }
      }
    }
  }
}

TEST(PiecewiseConversion, PiecesKeepTheirSizeAndSinkCanStop) {
  for (const unsigned threads : {1U, 3U}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> sizes;
    ConvertInPieces("abcdefg", Direction::ToText, LineBreaks::CrLf, {3, threads},
                    [&sizes](std::string_view piece) {
                      sizes.push_back(piece.size());
                      return true;
                    });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 1}));

    int calls = 0;
    const PiecesResult result =
        ConvertInPieces("abcdefg", Direction::ToText, LineBreaks::CrLf, {2, threads},
                        [&calls](std::string_view) { return ++calls < 2; });
    EXPECT_EQ(result.outcome, PiecesOutcome::SinkFailed);
    EXPECT_EQ(calls, 2);
  }
}

// Bytes rich in the ones the conversions look at, every refused pair taken
// apart.
std::string AcceptedText(std::size_t size, LineBreaks breaks, unsigned seed) {
  std::mt19937 random(seed);
  const std::string alphabet = "ab#\\\r\n";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(size, 'a');
  std::generate(text.begin(), text.end(), [&] { return alphabet[pick(random)]; });
  for (RefusedPair refused = FindRefusedPair(text, breaks); refused.reason != Refusal::None;
       refused = FindRefusedPair(text, breaks)) {
    text[refused.offset] = 'b';
  }
  return text;
}

TEST(PiecewiseConversion, EveryNumberOfThreadsGivesTheSameBytes) {
  for (const LineBreaks breaks : {LineBreaks::CrLf, LineBreaks::Unix}) {
    const std::string text = AcceptedText(6000, breaks, 5);
    const std::string kelto_text = reference::TextToKeltoText(text, breaks);
    for (const unsigned threads : {2U, 3U, 8U}) {
      for (const std::size_t piece_size : {std::size_t{1}, std::size_t{7}, std::size_t{1024}}) {
        for (const Way way : kWays) {
          SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " +
                       std::to_string(piece_size) + (way == Way::IntoPlace ? " into place" : ""));
          EXPECT_EQ(ConvertAll(way, text, Direction::ToKeltoText, breaks, piece_size, threads),
                    kelto_text);
          EXPECT_EQ(ConvertAll(way, kelto_text, Direction::ToText, breaks, piece_size, threads),
                    reference::KeltoTextToText(kelto_text, breaks));
        }
      }
    }
  }
}

// A text that changed after its check: the refused pair is found wherever
// the pieces are cut, and nothing from its piece on reaches the sink.
TEST(PiecewiseConversion, ARefusedPairStopsTheConversionBeforeItsPiece) {
  struct Case {
    LineBreaks breaks;
    std::string pair;
    Refusal reason;
  };
  const std::vector<Case> cases = {
      {LineBreaks::CrLf, "\\#", Refusal::EscapedMarker},
      {LineBreaks::CrLf, "\\\r\n", Refusal::BackslashBeforeLineBreak},
      {LineBreaks::Unix, "\\\n", Refusal::BackslashBeforeLineBreak},
      {LineBreaks::Unix, "\\\r\n", Refusal::BackslashBeforeLineBreak},
  };
  for (const Case& c : cases) {
    for (std::size_t at = 0; at < 9; ++at) {
      const std::string text = std::string(at, 'a') + c.pair + "#bc\\d\n";
      for (const unsigned threads : {1U, 2U}) {
        for (std::size_t piece_size = 1; piece_size <= 4; ++piece_size) {
          SCOPED_TRACE(::testing::PrintToString(text) + " in pieces of " +
                       std::to_string(piece_size) + " on " + std::to_string(threads));
          const PieceOptions options{piece_size, threads};
          std::string joined;
          const PiecesResult result = ConvertInPieces(text, Direction::ToKeltoText, c.breaks,
                                                      options, [&joined](std::string_view piece) {
                                                        joined += piece;
                                                        return true;
                                                      });
          EXPECT_EQ(result.outcome, PiecesOutcome::Refused);
          EXPECT_EQ(result.refused, (RefusedPair{c.reason, at}));
          EXPECT_LE(joined.size(), at);

          // Planned while the backslash was another byte.
          std::string checked = text;
          checked[at] = 'x';
          const PiecePlan plan = PlanPieces(checked, Direction::ToKeltoText, c.breaks, options);
          std::string placed(plan.ConvertedSize(), '?');
          const PiecesResult placing = ConvertIntoPlace(text, Direction::ToKeltoText, c.breaks,
                                                        options, plan, placed.data());
          EXPECT_EQ(placing.outcome, PiecesOutcome::Refused);
          EXPECT_EQ(placing.refused, (RefusedPair{c.reason, at}));
        }
      }
    }
  }
}

// A text that changed after its plan so that a piece converts to another
// size: the placing stops, and nothing is written behind the planned text.
TEST(PiecewiseConversion, APieceOfAnotherSizeThanPlannedStopsThePlacing) {
  struct Case {
    Direction direction;
    std::string planned;
    std::string converted;
  };
  const std::vector<Case> cases = {
      {Direction::ToKeltoText, "ab\ncd\nef", "a#\ncd\nef"},
      {Direction::ToKeltoText, "ab\ncd\nef", "ab\ncd\ne#"},
      {Direction::ToText, "a\\#b#c#d", "ax#b#c#d"},
      {Direction::ToText, "a\\#b#c\\#", "a\\#b#c#x"},
  };
  constexpr std::size_t kGuard = 16;
  for (const Case& c : cases) {
    for (const unsigned threads : {1U, 2U}) {
      for (const std::size_t piece_size : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        SCOPED_TRACE(::testing::PrintToString(c.converted) + " in pieces of " +
                     std::to_string(piece_size) + " on " + std::to_string(threads));
        const PieceOptions options{piece_size, threads};
        const PiecePlan plan = PlanPieces(c.planned, c.direction, LineBreaks::Unix, options);
        std::string placed(plan.ConvertedSize() + kGuard, '?');
        const PiecesResult result = ConvertIntoPlace(c.converted, c.direction, LineBreaks::Unix,
                                                     options, plan, placed.data());
        EXPECT_EQ(result.outcome, PiecesOutcome::Changed);
        EXPECT_EQ(placed.substr(plan.ConvertedSize()), std::string(kGuard, '?'));
      }
    }
  }
}

}  // namespace
}  // namespace kelto::cli
