#pragma once

// What the filter's tests share: exit statuses, test texts and a temporary
// folder per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kelto_reference.h"
#include "kelto_text.h"
#include "run_kelto.h"

namespace kelto::test {

constexpr int kRefused = 1;
constexpr int kWrongUsage = 2;
constexpr int kIoFailure = 3;

// Random bytes, rich in the ones the conversions look at, with every pair
// that would be refused taken apart. Without CR LF pairs for text mode, where
// they come back as the platform's line break.
inline std::string RandomAcceptedText(std::size_t size, LineBreaks breaks, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 9);
  const std::string special("#\\\r\n\0", 5);
  std::string text(size, '\0');
  for (char& c : text) {
    const int k = kind(random);
    c = k < 5 ? special[static_cast<std::size_t>(k)] : static_cast<char>(byte(random));
  }
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const char next = text[i + 1];
    const bool crlf_follows = next == '\r' && i + 2 < text.size() && text[i + 2] == '\n';
    if (text[i] == '\\' && (next == '#' || next == '\n' || crlf_follows)) text[i] = 'x';
    if (breaks == LineBreaks::Unix && text[i] == '\r' && next == '\n') text[i] = 'r';
  }
  return text;
}

// The conversions as the format defines them, in linear time.
inline std::string Encoded(std::string_view text, LineBreaks breaks) {
  return reference::EncodeByReplaceAll(text, breaks);
}
inline std::string Decoded(std::string_view kelto_text, LineBreaks breaks) {
  const std::string text = reference::DecodeByReplaceAll(kelto_text);
  return breaks == LineBreaks::Unix ? reference::ReplaceAll(text, "\r\n", "\n") : text;
}

// Text mode: Kelto-Text as a line of a text file, with its line end (CR LF
// after a final CR, LF otherwise).
inline std::string AsLine(const std::string& kelto_text) {
  if (kelto_text.empty()) return kelto_text;
  return kelto_text + (kelto_text.back() == '\r' ? "\r\n" : "\n");
}

inline Streams FromPipe(const std::string& input) {
  Streams streams;
  streams.input = input;
  return streams;
}

inline Streams FromFile(const std::string& path) {
  Streams streams;
  streams.stdin_path = path;
  return streams;
}

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    const std::string name = "kelto-cli-" + std::to_string(seed()) + std::to_string(seed());
    directory_ = std::filesystem::temp_directory_path() / name;
    ASSERT_TRUE(std::filesystem::create_directory(directory_));
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string WriteTempFile(const std::string& name, const std::string& content) const {
    std::string path = (directory_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Runs kelto with standard output to a new file, which run.out then holds.
  KeltoRun RunKeltoToFile(const std::vector<std::string>& arguments, Streams streams) const {
    streams.stdout_path = (directory_ / "stdout").string();
    KeltoRun run = RunKelto(arguments, streams);
    const std::ifstream written(streams.stdout_path, std::ios::binary);
    std::ostringstream content;
    content << written.rdbuf();
    run.out = content.str();
    return run;
  }

  std::filesystem::path directory_;
};

}  // namespace kelto::test
