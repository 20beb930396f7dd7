#include "streaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "kelto_reference.h"
#include "kelto_text.h"

namespace kelto::cli {
namespace {

// Every text up to five bytes over the bytes that form pairs.
std::vector<std::string> ShortTexts() {
  const std::string alphabet = "a#\\\r\n";
  std::vector<std::string> texts = {""};
  for (std::size_t begin = 0, length = 0; length < 5; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i) {
      std::transform(alphabet.begin(), alphabet.end(), std::back_inserter(texts),
                     [&texts, i](char c) { return texts[i] + c; });
    }
    begin = end;
  }
  return texts;
}

TEST(WithoutFinalLineEnd, TakesOneLfOrCrLf) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"\n", ""},         {"\r\n", ""},       {"a#\n", "a#"},
      {"a\n\n", "a\n"}, {"a\r\r\n", "a\r"}, {"a\n\r", "a\n\r"}, {"\r", "\r"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(WithoutFinalLineEnd(text), expected) << ::testing::PrintToString(text);
  }
}

TEST(KeltoTextStream, PartsDecodeAsTheWholeTextWhereverItIsCut) {
  for (const LineBreaks breaks : {LineBreaks::CrLf, LineBreaks::Unix}) {
    for (const bool drop_line_end : {false, true}) {
      for (const std::string& text : ShortTexts()) {
        const std::string expected =
            reference::KeltoTextToText(drop_line_end ? WithoutFinalLineEnd(text) : text, breaks);
        for (std::size_t piece_size = 1; piece_size <= 3; ++piece_size) {
          SCOPED_TRACE(::testing::PrintToString(text) + " in pieces of " +
                       std::to_string(piece_size) + (drop_line_end ? ", line end dropped" : ""));
          KeltoTextStream stream(drop_line_end);
          std::string decoded;
          std::string piece(KeltoTextStream::kHeadroom + piece_size, '?');
          char* const start = piece.data() + KeltoTextStream::kHeadroom;
          for (std::size_t at = 0; at < text.size(); at += piece_size) {
            const std::size_t count = std::min(piece_size, text.size() - at);
            std::copy_n(text.data() + at, count, start);
            decoded += reference::KeltoTextToText(stream.Take(start, count), breaks);
          }
          decoded += reference::KeltoTextToText(stream.Rest(), breaks);
          EXPECT_EQ(decoded, expected);
        }
      }
    }
  }
}

// The check reports the first refused pair of the text as soon as the text
// read so far holds it, and nothing before.
TEST(GrowingTextCheck, FindsThePairAsSoonAsItIsComplete) {
  for (const LineBreaks breaks : {LineBreaks::CrLf, LineBreaks::Unix}) {
    for (const std::string& text : ShortTexts()) {
      for (std::size_t step = 1; step <= 3; ++step) {
        SCOPED_TRACE(::testing::PrintToString(text) + " in steps of " + std::to_string(step));
        GrowingTextCheck check(breaks);
        RefusedPair found;
        for (std::size_t size = 0; size < text.size() && found.reason == Refusal::None;) {
          size = std::min(size + step, text.size());
          const std::string_view so_far = std::string_view(text).substr(0, size);
          found = check.Check(so_far);
          EXPECT_EQ(found, FindRefusedPair(so_far, breaks));
        }
        EXPECT_EQ(found, FindRefusedPair(text, breaks));
      }
    }
  }
}

}  // namespace
}  // namespace kelto::cli
