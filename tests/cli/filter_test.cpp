// The filter as a user runs it, on every platform. The platform's own cases
// are in filter_posix_test.cpp and filter_win32_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "filter_fixture.h"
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

// From a pipe (read as it comes) and from a file (mapped), to a pipe and to a
// file (written into place) alike.
TEST_F(FilterTest, ConvertsInBothModesAndDirections) {
  struct Case {
    Arguments arguments;
    std::string input;
    std::string expected;
  };
  const std::string nl = kTextModeLineBreak;
  const std::vector<Case> cases = {
      {{}, "", ""},
      {{}, "a#b\nc\r\nd", "a\\#b#c#d\n"},
      {{}, "#\n", "\\##\n"},
      {{}, "\n", "#\n"},
      {{}, "x\ry\n\r", "x\ry#\r\r\n"},
      {{}, "a\\b", "a\\b\n"},
      {{}, "a\0#\0\n"s, "a\0\\#\0#\n"s},
      {{"--exact"}, "a#b\nc\r\nd", "a\\#b\nc#d"},
      {{"--exact"}, "x\\\ny", "x\\\ny"},
      {{"--exact"}, "\r\r\n", "\r#"},
      {{"-d"}, "", ""},
      {{"-d"}, "\n", ""},
      {{"-d"}, "\r\n", ""},
      {{"-d"}, "a#b\\#c", "a" + nl + "b#c"},
      {{"-d"}, "a#b\\#c\n", "a" + nl + "b#c"},
      {{"-d"}, "a#\r\n", "a" + nl},
      {{"-d"}, "a\n\n", "a\n"},
      {{"-d"}, "x\r\r\n", "x\r"},
      {{"-d"}, "x\r\ny", "x" + nl + "y"},
      {{"--decode"}, "\\##", "#" + nl},
      {{"-d"}, "a\\\\#b", "a\\#b"},
      {{"-d"}, "\0#\0\\#"s, "\0"s + nl + "\0#"s},
      {{"-d", "--exact"}, "a#b\\#c", "a\r\nb#c"},
      {{"-d", "--exact"}, "a#\n", "a\r\n\n"},
      {{"--exact", "--decode"}, "x\r\ny\nz", "x\r\ny\nz"},
      {{"-d", "--exact"}, "\\", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " on " +
                 ::testing::PrintToString(c.input));
    const std::string file = WriteTempFile("input", c.input);
    for (const Streams& streams : {FromPipe(c.input), FromFile(file)}) {
      for (const bool to_file : {false, true}) {
        SCOPED_TRACE(std::string(streams.stdin_path.empty() ? "from a pipe" : "from a file") +
                     (to_file ? " to a file" : " to a pipe"));
        const KeltoRun run =
            to_file ? RunKeltoToFile(c.arguments, streams) : RunKelto(c.arguments, streams);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, c.expected);
        EXPECT_THAT(run.err, IsEmpty());
      }
    }
  }
}

// Large enough to be converted in several pieces.
TEST_F(FilterTest, ReadsEveryKindOfInputAlike) {
  const std::string text = RandomAcceptedText(3'500'000, LineBreaks::Unix, 1);
  const std::string expected = AsLine(Encoded(text, LineBreaks::Unix));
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
    for (const bool to_file : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (to_file ? " to a file" : ""));
      const KeltoRun run =
          to_file ? RunKeltoToFile(c.arguments, c.streams) : RunKelto(c.arguments, c.streams);
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_TRUE(run.out == expected) << "output of " << run.out.size() << " bytes differs";
      EXPECT_THAT(run.err, IsEmpty());
    }
  }
}

TEST_F(FilterTest, AnEmptyFileGivesNothing) {
  for (const Arguments& arguments : {Arguments{}, Arguments{"-d"}}) {
    Arguments with_file = arguments;
    with_file.push_back(WriteTempFile("empty", ""));
    const KeltoRun run = RunKelto(with_file, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_THAT(run.out, IsEmpty());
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
  struct Case {
    std::string path;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {missing, "kann nicht geöffnet werden: Datei oder Verzeichnis nicht gefunden"},
      {directory_.string(), "kann nicht gelesen werden: Ist ein Verzeichnis"},
  };
  for (const Case& c : cases) {
    for (const Arguments& options : {Arguments{}, Arguments{"-d"}}) {
      SCOPED_TRACE(c.path + " " + ::testing::PrintToString(options));
      Arguments arguments = options;
      arguments.push_back(c.path);
      const KeltoRun run = RunKelto(arguments, "");
      EXPECT_EQ(run.exit_status, kIoFailure);
      EXPECT_THAT(run.out, IsEmpty());
      EXPECT_EQ(run.err, "kelto: " + c.path + ": " + c.reason + "\n");
    }
  }
}

TEST(FilterOutput, FullDiskIsAnError) {
  const std::string full = FullDevice();
  if (full.empty()) GTEST_SKIP() << "no device that is always full";
  for (const Arguments& arguments : {Arguments{}, Arguments{"-d"}, Arguments{"--exact"},
                                     Arguments{"--help"}, Arguments{"--version"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    Streams streams = FromPipe("a#b\n");
    streams.stdout_path = full;
    const KeltoRun run = RunKelto(arguments, streams);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, kIoFailure);
    EXPECT_EQ(run.err,
              "kelto: Standardausgabe: kann nicht geschrieben werden: Kein Speicherplatz mehr auf "
              "dem Gerät\n");
  }
}

// As it ends cat and the other filters: on POSIX systems by SIGPIPE, on
// Windows with status 3; without a message, so that "kelto FILE | head"
// prints nothing of its own.
TEST_F(FilterTest, ClosedPipeEndsQuietly) {
  const std::string text(8U << 20, '#');
  const std::string file = WriteTempFile("markers", text);
  for (const std::size_t read_before_closing : {std::size_t{0}, std::size_t{1}}) {
    for (const bool from_file : {false, true}) {
      for (const Arguments& arguments : {Arguments{}, Arguments{"-d"}, Arguments{"--exact"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments) + (from_file ? " from a file" : "") +
                     ", closed after " + std::to_string(read_before_closing));
        Streams streams = from_file ? FromFile(file) : FromPipe(text);
        streams.close_stdout_after = read_before_closing;
        const KeltoRun run = RunKelto(arguments, streams);
#ifdef _WIN32
        EXPECT_EQ(run.exit_status, kIoFailure);
#else
        EXPECT_EQ(run.signal, SIGPIPE);
#endif
        EXPECT_THAT(run.err, IsEmpty());
      }
    }
  }
}

// In text mode every line break comes back as the platform's.
TEST_F(FilterTest, RandomBinaryTextComesBackExactly) {
  std::string nl_text_mode = kTextModeLineBreak;
  const struct {
    LineBreaks breaks;
    Arguments encode;
    Arguments decode;
  } modes[] = {{LineBreaks::Unix, {}, {"-d"}}, {LineBreaks::CrLf, {"--exact"}, {"-d", "--exact"}}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(::testing::PrintToString(mode.encode));
    const std::string text = RandomAcceptedText(2'500'000, mode.breaks, 2);
    ASSERT_EQ(FindRefusedPair(text, mode.breaks).reason, Refusal::None);
    std::string expected_text = text;
    if (mode.breaks == LineBreaks::Unix && nl_text_mode != "\n") {
      expected_text.clear();
      for (const char c : text) expected_text += c == '\n' ? nl_text_mode : std::string(1, c);
    }
    const KeltoRun encoded = RunKelto(mode.encode, text);
    ASSERT_EQ(encoded.exit_status, 0) << encoded.err;
    const std::string kelto_text = Encoded(text, mode.breaks);
    EXPECT_TRUE(encoded.out == (mode.breaks == LineBreaks::Unix ? AsLine(kelto_text) : kelto_text));
    const std::string file = WriteTempFile("encoded", encoded.out);
    for (const Streams& streams : {FromPipe(encoded.out), FromFile(file)}) {
      for (const bool to_file : {false, true}) {
        const KeltoRun decoded =
            to_file ? RunKeltoToFile(mode.decode, streams) : RunKelto(mode.decode, streams);
        ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
        EXPECT_TRUE(decoded.out == expected_text)
            << "decoded " << decoded.out.size() << " bytes of " << expected_text.size()
            << (to_file ? " to a file" : "");
      }
    }
  }
}

}  // namespace
}  // namespace kelto::test
