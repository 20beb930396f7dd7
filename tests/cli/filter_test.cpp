#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kelto_reference.h"
#include "kelto_text.h"
#include "kelto_version.h"
#include "run_kelto.h"

namespace kelto::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using Arguments = std::vector<std::string>;
using namespace std::string_literals;

constexpr int kRefused = 1;
constexpr int kWrongUsage = 2;
constexpr int kIoFailure = 3;

// Files of the /proc kind report size 0, so read to the end.
std::string ReadFile(const std::string& path) {
  std::string content;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return content;
  std::array<char, 4096> buffer{};
  for (std::size_t count = 0; (count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
    content.append(buffer.data(), count);
  }
  std::fclose(file);
  return content;
}

// Random bytes, rich in the ones the conversions look at, with every pair
// that would be refused taken apart. Without CR LF pairs for text mode, where
// they come back as LF.
std::string RandomAcceptedText(std::size_t size, LineBreaks breaks, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 9);
  const std::string special = "#\\\r\n\0"s;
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

Streams FromPipe(const std::string& input) {
  Streams streams;
  streams.input = input;
  return streams;
}

Streams FromFile(const std::string& path) {
  Streams streams;
  streams.stdin_path = path;
  return streams;
}

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelto-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string WriteTempFile(const std::string& name, const std::string& content) const {
    std::string path = (directory_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::filesystem::path directory_;
};

TEST(FilterConversion, ConvertsInBothModesAndDirections) {
  struct Case {
    Arguments arguments;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "", ""},
      {{}, "a#b\nc\r\nd", "a\\#b#c#d"},
      {{}, "#\n", "\\##"},
      {{}, "x\ry\n\r", "x\ry#\r"},
      {{}, "a\\b", "a\\b"},
      {{}, "a\0#\0\n"s, "a\0\\#\0#"s},
      {{"--exact"}, "a#b\nc\r\nd", "a\\#b\nc#d"},
      {{"--exact"}, "x\\\ny", "x\\\ny"},
      {{"--exact"}, "\r\r\n", "\r#"},
      {{"-d"}, "", ""},
      {{"-d"}, "a#b\\#c", "a\nb#c"},
      {{"-d"}, "x\r\ny", "x\ny"},
      {{"--decode"}, "\\##", "#\n"},
      {{"-d"}, "a\\\\#b", "a\\#b"},
      {{"-d"}, "\0#\0\\#"s, "\0\n\0#"s},
      {{"-d", "--exact"}, "a#b\\#c", "a\r\nb#c"},
      {{"--exact", "--decode"}, "x\r\ny\nz", "x\r\ny\nz"},
      {{"-d", "--exact"}, "\\", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " on " +
                 ::testing::PrintToString(c.input));
    const KeltoRun run = RunKelto(c.arguments, c.input);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.expected);
    EXPECT_THAT(run.err, IsEmpty());
  }
}

// Large enough to be converted in several pieces.
TEST_F(FilterTest, ReadsEveryKindOfInputAlike) {
  const std::string text = RandomAcceptedText(3'500'000, LineBreaks::Unix, 1);
  const std::string expected = reference::TextToKeltoText(text, LineBreaks::Unix);
  const std::string file = WriteTempFile("input", text);
  struct Case {
    const char* name;
    Arguments arguments;
    Streams streams;
  };
  const std::vector<Case> cases = {
      {"standard input from a pipe", {}, FromPipe(text)},
      {"\"-\" from a pipe", {"-"}, FromPipe(text)},
      {"standard input from a file", {}, FromFile(file)},
      {"\"-\" from a file", {"-"}, FromFile(file)},
      {"file argument", {file}, {}},
      {"file argument after --", {"--", file}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeltoRun run = RunKelto(c.arguments, c.streams);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(run.out == expected) << "output of " << run.out.size() << " bytes differs";
    EXPECT_THAT(run.err, IsEmpty());
  }
}

TEST_F(FilterTest, ReadsFilesThatReportNoSize) {
  const struct {
    std::string path;
    std::string content;
  } files[] = {{WriteTempFile("empty", ""), ""}, {"/proc/version", ReadFile("/proc/version")}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    ASSERT_EQ(FindRefusedPair(file.content, LineBreaks::Unix).reason, Refusal::None);
    const KeltoRun run = RunKelto({file.path}, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, reference::TextToKeltoText(file.content, LineBreaks::Unix));
  }
}

TEST(FilterRefusal, NamesReasonAndOffsetOfTheFirstOffendingPair) {
  constexpr const char* kMarker = "enthält schon die maskierte Markierung „\\#“";
  constexpr const char* kBackslash = "enthält einen Backslash direkt vor einem Zeilenumbruch";
  struct Case {
    Arguments arguments;
    std::string input;
    const char* reason;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      {{}, "ab\\#c", kMarker, 2},
      {{"--exact"}, "\\#", kMarker, 0},
      {{}, "a\\\\#", kMarker, 2},
      {{}, "x\\\ny", kBackslash, 1},
      {{}, "x\\\r\ny", kBackslash, 1},
      {{"--exact"}, "x\\\n\\\r\ny\\#", kBackslash, 3},
      {{}, "\0\0\\#"s, kMarker, 2},
      {{}, std::string(3u << 20, 'a') + "#\\#", kMarker, (3u << 20) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " on " +
                 ::testing::PrintToString(c.input.substr(0, 20)));
    const KeltoRun run = RunKelto(c.arguments, c.input);
    EXPECT_EQ(run.exit_status, kRefused);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(run.err, "kelto: Standardeingabe: Text abgelehnt: "s + c.reason +
                           " bei Byte-Offset " + std::to_string(c.offset) + "\n");
  }
}

TEST_F(FilterTest, RefusalNamesTheFile) {
  const std::string file = WriteTempFile("refused", "#\\#");
  const KeltoRun run = RunKelto({file}, "");
  EXPECT_EQ(run.exit_status, kRefused);
  EXPECT_THAT(run.out, IsEmpty());
  EXPECT_THAT(run.err, StartsWith("kelto: " + file + ": Text abgelehnt"));
}

TEST(FilterUsage, WrongCommandLinesGiveUsageAndStatus2) {
  const std::vector<std::pair<Arguments, std::string>> cases = {
      {{"-x"}, "-x"},
      {{"--bogus"}, "--bogus"},
      {{"--exact=1"}, "--exact=1"},
      {{"-dd"}, "-dd"},
      {{"a", "b"}, "b"},
      {{"-", "-"}, "-"},
      {{"--help", "--nope"}, "--nope"},
  };
  for (const auto& [arguments, named] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const KeltoRun run = RunKelto(arguments, "abc");
    EXPECT_EQ(run.exit_status, kWrongUsage);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_THAT(run.err, AllOf(StartsWith("kelto: "), HasSubstr("„" + named + "“"),
                               HasSubstr("\nAufruf: kelto [-d|--decode] [--exact] [DATEI]\n")));
  }
}

TEST(FilterUsage, HelpAndVersion) {
  for (const Arguments& arguments :
       {Arguments{"--help"}, Arguments{"-h"}, Arguments{"-d", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const KeltoRun run = RunKelto(arguments, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_THAT(run.out,
                AllOf(StartsWith("Aufruf: kelto [-d|--decode] [--exact] [DATEI]\n"),
                      HasSubstr("--decode"), HasSubstr("--exact"), HasSubstr("Exit-Status")));
    EXPECT_THAT(run.err, IsEmpty());
  }
  const KeltoRun run = RunKelto({"--version"}, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "kelto (" KELTO_DISPLAY_NAME ") " KELTO_VERSION "\n");
}

TEST_F(FilterTest, InputThatCannotBeReadIsNamed) {
  const std::string missing = (directory_ / "missing").string();
  const std::string unreadable = WriteTempFile("unreadable", "abc");
  chmod(unreadable.c_str(), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  std::vector<Case> cases = {
      {missing, "kann nicht geöffnet werden: Datei oder Verzeichnis nicht gefunden"},
      {directory_.string(), "kann nicht gelesen werden: Ist ein Verzeichnis"},
  };
  if (geteuid() != 0)
    cases.push_back({unreadable, "kann nicht geöffnet werden: Keine Berechtigung"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const KeltoRun run = RunKelto({c.path}, "");
    EXPECT_EQ(run.exit_status, kIoFailure);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(run.err, "kelto: " + c.path + ": " + c.reason + "\n");
  }
}

TEST(FilterOutput, FullDiskIsAnError) {
  for (const Arguments& arguments :
       {Arguments{}, Arguments{"-d"}, Arguments{"--help"}, Arguments{"--version"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    Streams streams = FromPipe("a#b\n");
    streams.stdout_path = "/dev/full";
    const KeltoRun run = RunKelto(arguments, streams);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, kIoFailure);
    EXPECT_EQ(run.err,
              "kelto: Standardausgabe: kann nicht geschrieben werden: Kein Speicherplatz mehr auf "
              "dem Gerät\n");
  }
}

TEST(FilterOutput, ClosedPipeIsAnError) {
  const std::string text(8u << 20, '#');
  for (const std::size_t read_before_closing : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(read_before_closing);
    Streams streams = FromPipe(text);
    streams.close_stdout_after = read_before_closing;
    const KeltoRun run = RunKelto({}, streams);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, kIoFailure);
    EXPECT_EQ(run.err,
              "kelto: Standardausgabe: kann nicht geschrieben werden: Der Empfänger hat die Pipe "
              "geschlossen\n");
  }
}

TEST(FilterRoundTrip, RandomBinaryTextComesBackExactly) {
  const struct {
    LineBreaks breaks;
    Arguments encode;
    Arguments decode;
  } modes[] = {{LineBreaks::Unix, {}, {"-d"}}, {LineBreaks::CrLf, {"--exact"}, {"-d", "--exact"}}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(::testing::PrintToString(mode.encode));
    const std::string text = RandomAcceptedText(2'500'000, mode.breaks, 2);
    ASSERT_EQ(FindRefusedPair(text, mode.breaks).reason, Refusal::None);
    const KeltoRun encoded = RunKelto(mode.encode, text);
    ASSERT_EQ(encoded.exit_status, 0) << encoded.err;
    EXPECT_TRUE(encoded.out == reference::TextToKeltoText(text, mode.breaks));
    const KeltoRun decoded = RunKelto(mode.decode, encoded.out);
    ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
    EXPECT_TRUE(decoded.out == text)
        << "decoded " << decoded.out.size() << " bytes of " << text.size();
  }
}

}  // namespace
}  // namespace kelto::test
