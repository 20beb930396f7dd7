// The filter as a user runs it, on every platform. The platform's own cases
// are in filter_posix_test.cpp and filter_win32_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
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

// UTF-16 bytes with the byte order mark first.
std::string Utf16(bool big_endian, std::u16string_view text, bool mark = true) {
  std::string bytes = mark ? (big_endian ? "\xfe\xff" : "\xff\xfe") : "";
  for (const char16_t unit : text) {
    const auto low = static_cast<char>(unit & 0xFFU);
    const auto high = static_cast<char>(unit >> 8U);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// In text mode a text with a UTF-16 byte order mark is converted on its code
// units and written in its byte order behind its mark; --exact takes its
// bytes, and UTF-8 keeps its mark as it is.
TEST_F(FilterTest, Utf16TextIsConvertedAsUtf16) {
  constexpr const char* kMarker = "enthält schon die maskierte Markierung „\\#“";
  constexpr const char* kBackslash = "enthält einen Backslash direkt vor einem Zeilenumbruch";
  const std::u16string nl = kTextModeLineBreak == std::string("\n") ? u"\n" : u"\r\n";
  struct Case {
    Arguments arguments;
    std::u16string input;
    std::u16string expected;  // for status 0
    int exit_status;
    std::string message;  // behind "kelto: NAME: "
  };
  const std::vector<Case> cases = {
      {{}, u"a#b\nc\r\nd", u"a\\#b#c#d\n", 0, ""},
      {{}, u"x\r", u"x\r\r\n", 0, ""},
      {{}, u"", u"", 0, ""},
      // Code units whose bytes are "\#" or "\" LF in one byte order or the
      // other are letters like any other.
      {{}, u"\u235c\u5c23\u0a5c\u5c0a#", u"\u235c\u5c23\u0a5c\u5c0a\\#\n", 0, ""},
      {{}, u"\xe4\U0001F600\xd800#", u"\xe4\U0001F600\xd800\\#\n", 0, ""},
      {{"-d"}, u"a#b\\#c\n", u"a" + nl + u"b#c", 0, ""},
      {{"-d"}, u"x\r\ny\r\n", u"x" + nl + u"y", 0, ""},
      {{"-d"}, u"\\\\#\u235c", u"\\#\u235c", 0, ""},
      {{"-d"}, u"\n", u"", 0, ""},
      {{}, u"ab\\#c", u"", 1, "Text abgelehnt: "s + kMarker + " bei UTF-16-Offset 2"},
      {{}, u"\xe4x\\\ny", u"", 1, "Text abgelehnt: "s + kBackslash + " bei UTF-16-Offset 2"},
      {{}, u"\\\r\n", u"", 1, "Text abgelehnt: "s + kBackslash + " bei UTF-16-Offset 0"},
  };
  for (const bool big_endian : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.arguments) + " on " +
                   ::testing::PrintToString(Utf16(big_endian, c.input)) +
                   (big_endian ? " big-endian" : " little-endian"));
      const std::string input = Utf16(big_endian, c.input);
      const std::string file = WriteTempFile("input", input);
      for (const Streams& streams : {FromPipe(input), FromFile(file)}) {
        for (const bool to_file : {false, true}) {
          SCOPED_TRACE(std::string(streams.stdin_path.empty() ? "from a pipe" : "from a file") +
                       (to_file ? " to a file" : " to a pipe"));
          const KeltoRun run =
              to_file ? RunKeltoToFile(c.arguments, streams) : RunKelto(c.arguments, streams);
          EXPECT_EQ(run.exit_status, c.exit_status);
          if (c.exit_status == 0) {
            EXPECT_EQ(run.out, Utf16(big_endian, c.expected));
            EXPECT_THAT(run.err, IsEmpty());
          } else {
            EXPECT_THAT(run.out, IsEmpty());
            EXPECT_EQ(run.err, "kelto: Standardeingabe: " + c.message + "\n");
          }
        }
      }
    }
  }
  // An odd byte at the end: nothing is written.
  const std::string odd_message =
      "kelto: Standardeingabe: UTF-16-Text mit einer ungeraden Zahl von Bytes, das letzte Zeichen "
      "ist unvollständig\n";
  for (const std::string& odd : {"\xff\xfe"
                                 "a"s,
                                 "\xfe\xff\0a\0"s, Utf16(false, u"a#b") + "\n",
                                 Utf16(true, std::u16string(300'000, u'#')) + "x"}) {
    for (const Arguments& arguments : {Arguments{}, Arguments{"-d"}}) {
      SCOPED_TRACE(::testing::PrintToString(arguments) + " on " +
                   ::testing::PrintToString(odd.substr(0, 8)));
      const std::string file = WriteTempFile("odd", odd);
      for (const Streams& streams : {FromPipe(odd), FromFile(file)}) {
        const KeltoRun run = RunKeltoToFile(arguments, streams);
        EXPECT_EQ(run.exit_status, kIoFailure);
        EXPECT_THAT(run.out, IsEmpty());
        EXPECT_EQ(run.err, odd_message);
      }
    }
  }
  // --exact works on the bytes; UTF-8 keeps its mark.
  const std::string le_input = Utf16(false, u"a#b\r\n");
  const KeltoRun exact = RunKelto({"--exact"}, le_input);
  EXPECT_EQ(exact.exit_status, 0);
  EXPECT_EQ(exact.out,
            "\xff\xfe"
            "a\0\\#\0b\0\r\0\n\0"s);
  const KeltoRun utf8 = RunKelto({},
                                 "\xef\xbb\xbf"
                                 "a#b\n");
  EXPECT_EQ(utf8.exit_status, 0);
  EXPECT_EQ(utf8.out,
            "\xef\xbb\xbf"
            "a\\#b#\n");
  const KeltoRun utf8_back = RunKelto({"-d"}, utf8.out);
  EXPECT_EQ(utf8_back.out,
            "\xef\xbb\xbf"
            "a#b" +
                std::string(kTextModeLineBreak));
}

// Random UTF-16 texts of several parts come back code unit for code unit.
TEST_F(FilterTest, Utf16TextComesBackExactly) {
  std::mt19937 random(12);
  const std::u16string units = u"#\\\n\rab\xe4\u235c\u5c23\xd800\xdc00";
  std::uniform_int_distribution<std::size_t> pick(0, units.size() - 1);
  const bool crlf_text_mode = kTextModeLineBreak != std::string("\n");
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    std::u16string text(700'000, u'a');
    std::generate(text.begin(), text.end(), [&] { return units[pick(random)]; });
    std::u16string expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // No refused pair, and line breaks as decoding writes them.
      if (text[i] == u'\\' && i + 1 < text.size() &&
          (text[i + 1] == u'#' || text[i + 1] == u'\n' || text[i + 1] == u'\r')) {
        text[i] = u'x';
      }
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') text[i] = u'r';
      if (text[i] == u'\n' && crlf_text_mode) expected += u'\r';
      expected += text[i];
    }
    const std::string input = Utf16(big_endian, text);
    const KeltoRun encoded = RunKelto({}, input);
    ASSERT_EQ(encoded.exit_status, 0) << encoded.err;
    const std::string file = WriteTempFile("encoded", encoded.out);
    for (const Streams& streams : {FromPipe(encoded.out), FromFile(file)}) {
      const KeltoRun decoded = RunKeltoToFile({"-d"}, streams);
      ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
      EXPECT_TRUE(decoded.out == Utf16(big_endian, expected))
          << decoded.out.size() << " bytes instead of " << 2 * (expected.size() + 1);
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
    // One screen: at most 24 lines of at most 80 characters.
    std::istringstream lines(run.out);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      const auto characters = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
      });
      EXPECT_LE(characters, 80) << line;
    }
    EXPECT_LE(count, 24U);
  }
  const KeltoRun run = RunKelto({"--version"}, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "kelto (" KELTO_DISPLAY_NAME ") " KELTO_VERSION "\n");
}

TEST_F(FilterTest, InputThatCannotBeReadIsNamed) {
  const std::string missing = (directory_ / "missing").string();
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {missing, "kann nicht geöffnet werden: " + NotFoundReason()},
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
              "kelto: Standardausgabe: kann nicht geschrieben werden: " + DiskFullReason() + "\n");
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

// A file larger than the size mapped whole goes a window at a time (here, in
// the build with test seams, windows of 64 KiB): the same result, pairs and
// refusals across the windows' borders included.
TEST_F(FilterTest, FilesLargerThanAWindowConvertAlike) {
  constexpr std::size_t kWindow = 65536;
  SetEnvironment("KELTO_TEST_WINDOW", std::to_string(kWindow));
  const std::string nl = kTextModeLineBreak;
  std::string crossing(3 * kWindow, 'a');
  crossing.replace(kWindow - 1, 2, "\\#");       // "\#" across the first border
  crossing.replace(2 * kWindow - 1, 2, "\r\n");  // CR LF across the second
  crossing.replace(3 * kWindow - 2, 2, "#\n");   // the final line end
  const std::string random = RandomAcceptedText(700'000, LineBreaks::Unix, 14);
  const std::string random_exact = RandomAcceptedText(700'000, LineBreaks::CrLf, 15);
  struct Case {
    const char* name;
    Arguments arguments;
    std::string input;
    std::string expected;
  };
  std::string crossing_decoded = Decoded(crossing.substr(0, crossing.size() - 1), LineBreaks::Unix);
  if (nl != "\n")
    crossing_decoded = Decoded(crossing.substr(0, crossing.size() - 1), LineBreaks::CrLf);
  const std::vector<Case> cases = {
      {"encode", {}, random, AsLine(Encoded(random, LineBreaks::Unix))},
      {"encode exactly", {"--exact"}, random_exact, Encoded(random_exact, LineBreaks::CrLf)},
      {"decode",
       {"-d"},
       AsLine(Encoded(random, LineBreaks::Unix)),
       nl == "\n" ? random : Decoded(Encoded(random, LineBreaks::Unix), LineBreaks::CrLf)},
      {"decode exactly", {"-d", "--exact"}, crossing, Decoded(crossing, LineBreaks::CrLf)},
      {"decode across borders", {"-d"}, crossing, crossing_decoded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arguments arguments = c.arguments;
    arguments.push_back(WriteTempFile("input", c.input));
    Streams streams;
    streams.test_seams = true;
    const KeltoRun run = RunKelto(arguments, streams);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(run.out == c.expected)
        << run.out.size() << " bytes instead of " << c.expected.size();
  }
  // Refused pairs that begin at a window's end.
  for (const std::size_t at : {kWindow - 1, 3 * kWindow - 1, 3 * kWindow + 5}) {
    SCOPED_TRACE(at);
    std::string text(4 * kWindow, 'a');
    text.replace(at, 2, "\\#");
    const std::string file = WriteTempFile("refused", text);
    Streams streams;
    streams.test_seams = true;
    const KeltoRun run = RunKeltoToFile({file}, streams);
    EXPECT_EQ(run.exit_status, kRefused);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(run.err, "kelto: " + file +
                           ": Text abgelehnt: enthält schon die maskierte Markierung „\\#“ bei "
                           "Byte-Offset " +
                           std::to_string(at) + "\n");
  }
  SetEnvironment("KELTO_TEST_WINDOW", "");
}

// The seams through which tests stop kelto or narrow its memory are in the
// build for tests alone: the program that ships does not even hold their
// names, in bytes or in UTF-16.
TEST(FilterProgram, ShipsWithoutTestSeams) {
  const auto holds = [](const std::filesystem::path& program, const std::string& name) {
    const std::ifstream file(program, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    std::string wide;
    for (const char c : name) wide += std::string{c, '\0'};
    return content.str().find(name) != std::string::npos ||
           content.str().find(wide) != std::string::npos;
  };
  for (const std::string name : {"KELTO_TEST_STOP_AFTER_CHECK", "KELTO_TEST_RESERVE_LIMIT"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(holds(KeltoProgram(), name));
  }
  EXPECT_TRUE(holds(KeltoProgram(true), "KELTO_TEST_STOP_AFTER_CHECK"));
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
