// The filter's cases that need POSIX: files without a size, permissions, and
// files that change while the filter reads them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "kelto_text.h"
#include "run_kelto.h"

namespace kelto::test {
namespace {

// Files of the /proc kind report size 0, so read to the end.
std::string ReadFile(const std::string& path) {
  std::string content;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return content;
  std::array<char, 65536> buffer{};
  for (std::size_t count = 0; (count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
    content.append(buffer.data(), count);
  }
  std::fclose(file);
  return content;
}

TEST(FilterPosix, ReadsFilesThatReportNoSize) {
  const std::string content = ReadFile("/proc/version");
  ASSERT_EQ(FindRefusedPair(content, LineBreaks::Unix).reason, Refusal::None);
  const KeltoRun run = RunKelto({"/proc/version"}, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, AsLine(Encoded(content, LineBreaks::Unix)));
}

TEST_F(FilterTest, FileWithoutReadPermissionIsNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string unreadable = WriteTempFile("unreadable", "abc");
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  const KeltoRun run = RunKelto({unreadable}, "");
  EXPECT_EQ(run.exit_status, kIoFailure);
  EXPECT_EQ(run.err, "kelto: " + unreadable + ": kann nicht geöffnet werden: Keine Berechtigung\n");
}

struct ChildRun {
  int exit_status = -1;
  int signal = 0;
  std::string out;  // what the file of standard output holds afterwards
  std::string err;
};

// Runs argv with standard input from /dev/null, standard output to
// stdout_path opened with stdout_flags, and standard error to a file. With
// change, kelto (the build with test seams, KELTO_TEST_SEAMS_BINARY) stops
// itself between the check and the conversion, change(its pid) runs, and
// kelto goes on.
ChildRun RunChild(std::vector<std::string> argv_strings, std::vector<std::string> environment,
                  const std::string& stdout_path, int stdout_flags,
                  const std::filesystem::path& directory,
                  const std::function<void(pid_t)>& change = nullptr) {
  const std::string err_path = (directory / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(), stdout_flags,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> list;
    std::transform(strings.begin(), strings.end(), std::back_inserter(list),
                   [](std::string& string) { return string.data(); });
    list.push_back(nullptr);
    return list;
  };
  if (change) environment.emplace_back("KELTO_TEST_STOP_AFTER_CHECK=1");
  const std::vector<char*> argv = pointers(argv_strings);
  const std::vector<char*> envp = pointers(environment);

  ChildRun run;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn failed: " << spawned;
    return run;
  }
  int status = 0;
  if (change) {
    EXPECT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    EXPECT_TRUE(WIFSTOPPED(status)) << "kelto did not stop after the check";
    change(pid);
    kill(pid, SIGCONT);
  }
  while (waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = ReadFile(stdout_path);
  run.err = ReadFile(err_path);
  return run;
}

constexpr int kToNewFile = O_WRONLY | O_CREAT | O_TRUNC;
// Appending keeps kelto to write() in order.
constexpr int kAppendingToNewFile = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND;

// Back to a time long past, so that any change afterwards moves it, however
// coarse the file system's clock.
void MakeOld(const std::string& path) {
  const std::array<timespec, 2> times{{{946684800, 0}, {946684800, 0}}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
}

void WriteAt(const std::string& path, const std::string& bytes, off_t offset) {
  const int fd = open(path.c_str(), O_WRONLY);
  EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// A log rotated by truncation, a file rewritten in place or one that grows:
// never a signal, never status 0; what was written before the change is a
// correct beginning.
TEST_F(FilterTest, FileThatChangesBetweenCheckAndConversionIsAnError) {
  const std::string text = RandomAcceptedText(8U << 20, LineBreaks::Unix, 3);
  constexpr std::size_t kChangedAt = (5U << 20) + 3;
  // No page is lost: the rest of the last one reads as zero bytes.
  constexpr std::size_t kInLastPage = (8U << 20) - 100;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    void (*change)(const std::string& path);
    std::size_t kept;  // bytes of the file that are still the same afterwards
  };
  const std::vector<Case> cases = {
      {"truncated, encode",
       {},
       [](const std::string& path) { EXPECT_EQ(truncate(path.c_str(), kChangedAt), 0); },
       kChangedAt},
      {"truncated, decode",
       {"-d"},
       [](const std::string& path) { EXPECT_EQ(truncate(path.c_str(), kChangedAt), 0); },
       kChangedAt},
      {"truncated to nothing",
       {},
       [](const std::string& path) { EXPECT_EQ(truncate(path.c_str(), 0), 0); },
       0},
      {"truncated inside its last page",
       {},
       [](const std::string& path) { EXPECT_EQ(truncate(path.c_str(), kInLastPage), 0); },
       kInLastPage},
      {"refused pair written",
       {},
       [](const std::string& path) { WriteAt(path, "\\\n", kChangedAt); },
       kChangedAt},
      {"rewritten at the same size, encode",
       {},
       [](const std::string& path) { WriteAt(path, std::string(1U << 20, 'y'), kChangedAt); },
       kChangedAt},
      {"rewritten at the same size, decode",
       {"-d", "--exact"},
       [](const std::string& path) { WriteAt(path, std::string(1U << 20, 'y'), kChangedAt); },
       kChangedAt},
      {"grown, encode",
       {},
       [](const std::string& path) { WriteAt(path, std::string(1U << 20, 'y'), 8U << 20); },
       8U << 20},
      {"grown, decode",
       {"-d"},
       [](const std::string& path) { WriteAt(path, std::string(1U << 20, 'y'), 8U << 20); },
       8U << 20},
  };
  for (const Case& c : cases) {
    for (const int stdout_flags : {kToNewFile, kAppendingToNewFile}) {
      SCOPED_TRACE(std::string(c.name) + (stdout_flags == kToNewFile ? "" : ", appending"));
      const std::string path = WriteTempFile("changing", text);
      MakeOld(path);
      std::vector<std::string> arguments{KELTO_TEST_SEAMS_BINARY};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      arguments.push_back(path);
      const ChildRun run = RunChild(arguments, {}, (directory_ / "stdout").string(), stdout_flags,
                                    directory_, [&c, &path](pid_t) { c.change(path); });
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.exit_status, kIoFailure);
      EXPECT_EQ(run.err, "kelto: " + path +
                             ": hat sich beim Lesen geändert, die Ausgabe ist unvollständig\n");
      const std::string_view kept = std::string_view(text).substr(0, c.kept);
      const LineBreaks breaks = c.options.size() > 1 ? LineBreaks::CrLf : LineBreaks::Unix;
      const std::string expected_start =
          c.options.empty() ? Encoded(kept, breaks) : Decoded(kept, breaks);
      const std::size_t common = std::min(run.out.size(), expected_start.size());
      EXPECT_TRUE(std::string_view(run.out).substr(0, common) ==
                  std::string_view(expected_start).substr(0, common))
          << "the output does not begin correctly";
      // Not a whole line: it does not look complete.
      if (c.options.empty()) {
        EXPECT_FALSE(run.out.ends_with('\n'));
      }
      // Written into place, the text does not stay.
      if (stdout_flags == kToNewFile) {
        EXPECT_EQ(run.out, "");
      }
    }
  }
}

// Runs script with /bin/sh, with KELTO naming the program and the variables
// given, and collects the file OUT.
ChildRun RunScript(const std::string& script, std::vector<std::string> environment,
                   const std::filesystem::path& directory) {
  const std::string out_path = (directory / "out").string();
  environment.insert(environment.end(),
                     {"KELTO=" KELTO_BINARY, "OUT=" + out_path, "PATH=/usr/bin:/bin"});
  ChildRun run = RunChild({"/bin/sh", "-c", script}, environment, "/dev/null", O_WRONLY, directory);
  run.out = ReadFile(out_path);
  return run;
}

// Writing into the file that is read would destroy it: refused before
// anything is written, as cat refuses, whichever way the shell opens it.
TEST_F(FilterTest, InputThatIsTheOutputIsRefused) {
  // Larger than a piece, so that writing would overtake the reading.
  const std::string text = RandomAcceptedText(3'000'000, LineBreaks::Unix, 8);
  const std::string same = "Eingabedatei ist auch die Ausgabedatei\n";
  struct Case {
    const char* name;
    const char* script;
    bool standard_input;
  };
  const std::vector<Case> cases = {
      {"file, 1<>", R"("$KELTO" $OPTIONS "$IN" 1<> "$IN")", false},
      {"standard input, 1<>", R"("$KELTO" $OPTIONS < "$IN" 1<> "$IN")", true},
      {"file, appended", R"("$KELTO" $OPTIONS "$IN" >> "$IN")", false},
      {"\"-\", appended", R"("$KELTO" $OPTIONS - < "$IN" >> "$IN")", true},
      {"through a hard link", R"(ln -f "$IN" "$OUT" && "$KELTO" $OPTIONS "$IN" 1<> "$OUT")", false},
  };
  for (const std::string options : {"", "-d", "--exact", "-d --exact"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(options + ", " + c.name);
      const std::string path = WriteTempFile("in", text);
      const ChildRun run = RunScript(c.script, {"OPTIONS=" + options, "IN=" + path}, directory_);
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.exit_status, kIoFailure);
      EXPECT_EQ(run.err, "kelto: " + (c.standard_input ? "Standardeingabe" : path) + ": " + same);
      EXPECT_TRUE(ReadFile(path) == text) << "the input changed";
      std::filesystem::remove(directory_ / "out");
    }
  }
  // A device that destroys nothing may be both.
  const ChildRun run = RunScript(R"("$KELTO" /dev/null > /dev/null)", {}, directory_);
  EXPECT_EQ(run.exit_status, 0) << run.err;
}

// Into place or not, the text goes where write() would put it: at the offset
// of standard output, over what is there, and the offset moves behind it.
TEST_F(FilterTest, TextGoesAtTheOffsetOfStandardOutput) {
  const std::string text = RandomAcceptedText(3'000'000, LineBreaks::Unix, 4);
  const std::string kelto_text = AsLine(Encoded(text, LineBreaks::Unix));
  const std::string text_file = WriteTempFile("text", text);
  const std::string kelto_file = WriteTempFile("kelto", kelto_text);
  const std::string refused_file = WriteTempFile("refused", "a\\#b");
  struct Case {
    const char* name;
    std::string before;  // in OUT before the script runs
    const char* script;  // \"$KELTO\" $OPTIONS converts $IN
    std::string expected;
  };
  struct Mode {
    std::string options;
    std::string in;
    std::string converted;
  };
  for (const Mode& mode : {Mode{"", text_file, kelto_text}, Mode{"-d", kelto_file, text}}) {
    const std::string& k = mode.converted;
    const std::vector<Case> cases = {
        {"after the shell's own output", "",
         R"({ printf abc; "$KELTO" $OPTIONS "$IN"; printf '!'; } > "$OUT")", "abc" + k + "!"},
        {"from a pipe, twice", "",
         R"({ cat "$IN" | "$KELTO" $OPTIONS; "$KELTO" $OPTIONS < "$IN"; } > "$OUT")", k + k},
        {"appended", "abc", R"("$KELTO" $OPTIONS "$IN" >> "$OUT" && printf '!' >> "$OUT")",
         "abc" + k + "!"},
        {"over a longer file", std::string(k.size() + 10, 'z'),
         R"({ "$KELTO" $OPTIONS "$IN"; printf '!'; } 1<> "$OUT")", k + "!" + std::string(9, 'z')},
        {"refused after the shell's own output", "",
         R"({ printf abc; "$KELTO" "$REFUSED"; printf '!'; } > "$OUT")", "abc!"},
        {"refused over a longer file", "0123456789",
         R"({ "$KELTO" "$REFUSED"; printf '!'; } 1<> "$OUT")", "!123456789"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(mode.options + ", " + c.name);
      WriteTempFile("out", c.before);
      const ChildRun run = RunScript(
          c.script, {"OPTIONS=" + mode.options, "IN=" + mode.in, "REFUSED=" + refused_file},
          directory_);
      EXPECT_EQ(run.signal, 0);
      EXPECT_TRUE(run.out == c.expected)
          << run.out.size() << " bytes instead of " << c.expected.size() << ", " << run.err;
    }
  }
}

// A file system that is full for this file (the process may write no larger
// files): the room is reserved before anything is written where the text
// goes into place, and where it is written in order (appended, a pipe
// decoded as it comes, a file system without fallocate) the file gets back
// the size it had before. Either way the file is as it was.
TEST_F(FilterTest, FullFileSystemIsAnError) {
  const std::string text = RandomAcceptedText(3'000'000, LineBreaks::Unix, 6);
  const std::string kelto_text = AsLine(Encoded(text, LineBreaks::Unix));
  const std::string text_file = WriteTempFile("text", text);
  const std::string kelto_file = WriteTempFile("kelto", kelto_text);
  const std::string utf16_file = WriteTempFile("utf16", "\xff\xfe" + std::string(2'000'000, 'a'));
  struct Case {
    const char* name;
    const char* script;
  };
  const std::vector<Case> cases = {
      {"appended", R"(printf abc > "$OUT"; "$KELTO" $OPTIONS "$IN" >> "$OUT")"},
      {"from a file", R"({ printf abc; "$KELTO" $OPTIONS "$IN"; } > "$OUT")"},
      // kelto may stop before cat has written everything.
      {"from a pipe", R"({ printf abc; cat "$IN" 2>/dev/null | "$KELTO" $OPTIONS; } > "$OUT")"},
  };
  struct Mode {
    std::string options;
    std::string in;
  };
  constexpr rlim_t kLargestFile = 1U << 20;
  for (const Mode& mode : {Mode{"", text_file}, Mode{"-d", kelto_file}, Mode{"", utf16_file},
                           Mode{"-d", utf16_file}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(mode.options + " " + mode.in + ", " + c.name);
      rlimit saved{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
      rlimit limited = saved;
      limited.rlim_cur = kLargestFile;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
      // The script's own status is kelto's.
      const ChildRun run = RunScript(std::string(c.script) + "; exit $?",
                                     {"OPTIONS=" + mode.options, "IN=" + mode.in}, directory_);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
      EXPECT_EQ(run.exit_status, kIoFailure);
      EXPECT_EQ(run.err, "kelto: Standardausgabe: kann nicht geschrieben werden: Datei zu groß\n");
      EXPECT_TRUE(run.out == "abc") << run.out.size() << " bytes";
    }
  }
}

// A full file system that cannot reserve room (ext2 has no fallocate):
// kelto writes in order, and on the full disk gives the file back its old
// size. A new file stays empty; in a file opened with 1<> the bytes written
// over stay overwritten, as --help and the manual page say.
TEST_F(FilterTest, FullFileSystemWithoutReservationGivesBackTheSize) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system of its own needs root";
  const std::string image = (directory_ / "ext2.img").string();
  const std::string mount_point = (directory_ / "mnt").string();
  std::filesystem::create_directory(mount_point);
  {
    std::ofstream(image, std::ios::binary).close();
    std::filesystem::resize_file(image, 8U << 20);
  }
  const ChildRun made =
      RunScript(R"(/usr/sbin/mkfs.ext2 -q -F "$IMAGE" && mount -o loop "$IMAGE" "$MOUNT")",
                {"IMAGE=" + image, "MOUNT=" + mount_point}, directory_);
  if (made.exit_status != 0) GTEST_SKIP() << "no loop device to mount: " << made.err;
  struct Unmount {
    std::string mount_point;
    std::filesystem::path directory;
    ~Unmount() { RunScript(R"(umount "$MOUNT")", {"MOUNT=" + mount_point}, directory); }
  } const unmount{mount_point, directory_};
  const std::string text = RandomAcceptedText(12U << 20, LineBreaks::Unix, 13);
  const std::string text_file = WriteTempFile("text", text);
  const std::string out = mount_point + "/out";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string before;  // in the file before
    int flags;
  };
  const std::vector<Case> cases = {
      {"encode, new file", {}, "", kToNewFile},
      {"decode, new file", {"-d"}, "", kToNewFile},
      {"encode, 1<> over a file", {}, std::string(1U << 20, 'z'), O_RDWR},
      {"encode, appended", {}, "abc", O_WRONLY | O_APPEND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    std::ofstream(out, std::ios::binary) << c.before;
    std::vector<std::string> arguments{KELTO_BINARY};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(text_file);
    const ChildRun run = RunChild(arguments, {}, out, c.flags, directory_);
    EXPECT_EQ(run.exit_status, kIoFailure);
    EXPECT_EQ(run.err,
              "kelto: Standardausgabe: kann nicht geschrieben werden: Kein Speicherplatz mehr auf "
              "dem Gerät\n");
    EXPECT_EQ(run.out.size(), c.before.size());
    if (c.flags != O_RDWR) {
      EXPECT_TRUE(run.out == c.before);
    }
  }
}

// Another program shortens the output file while kelto writes into its
// pages: an error, never a signal.
TEST_F(FilterTest, OutputFileThatShrinksWhileWrittenIsAnError) {
  const std::string path =
      WriteTempFile("text", RandomAcceptedText(3'000'000, LineBreaks::Unix, 7));
  const std::string out_path = (directory_ / "stdout").string();
  for (const std::string_view option : {"", "-d"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> arguments{KELTO_TEST_SEAMS_BINARY, path};
    if (!option.empty()) arguments.insert(arguments.begin() + 1, std::string(option));
    const ChildRun run =
        RunChild(arguments, {}, out_path, kToNewFile, directory_,
                 [&out_path](pid_t) { EXPECT_EQ(truncate(out_path.c_str(), 0), 0); });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, kIoFailure);
    EXPECT_EQ(run.err,
              "kelto: Standardausgabe: kann nicht geschrieben werden: Ein-/Ausgabefehler\n");
  }
}

// Interrupted while its text goes into the pages of the output file, kelto
// gives the file back its old size and ends as the signal ends it: never a
// file of the full size with a text that is not all there.
TEST_F(FilterTest, InterruptedConversionIntoAFileGivesBackItsSize) {
  const std::string text = RandomAcceptedText(3'000'000, LineBreaks::Unix, 9);
  const std::string path = WriteTempFile("text", text);
  const std::string out_path = (directory_ / "stdout").string();
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const std::string_view option : {"", "-d"}) {
      for (const std::size_t before : {std::size_t{0}, std::size_t{100'000}}) {
        SCOPED_TRACE(std::to_string(signal_number) + " " + std::string(option) + ", " +
                     std::to_string(before) + " bytes before");
        const std::string old_content(before, 'z');
        WriteTempFile("stdout", old_content);
        std::vector<std::string> arguments{KELTO_TEST_SEAMS_BINARY, path};
        if (!option.empty()) arguments.insert(arguments.begin() + 1, std::string(option));
        const ChildRun run = RunChild(arguments, {}, out_path, O_RDWR, directory_,
                                      [signal_number](pid_t pid) { kill(pid, signal_number); });
        EXPECT_EQ(run.signal, signal_number);
        EXPECT_TRUE(run.out == old_content) << run.out.size() << " bytes";
      }
    }
  }
}

// The line end of text mode is part of the room reserved: a file system
// that has room for the text alone leaves the file as it was.
TEST_F(FilterTest, TheRoomReservedIncludesTheLineEnd) {
  const std::string out_path = (directory_ / "stdout").string();
  for (const std::string& text : {std::string(3U << 20, 'a'), std::string(3U << 20, 'a') + "\r"}) {
    SCOPED_TRACE(text.back() == '\r' ? "ending with CR" : "");
    const std::string path = WriteTempFile("text", text);
    // Room for the Kelto-Text and one byte less than its line end.
    const rlim_t room = text.size() + (text.back() == '\r' ? 1 : 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = room;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ChildRun run = RunChild({KELTO_BINARY, path}, {}, out_path, kToNewFile, directory_);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(run.exit_status, kIoFailure);
    EXPECT_EQ(run.err, "kelto: Standardausgabe: kann nicht geschrieben werden: Datei zu groß\n");
    EXPECT_TRUE(run.out.empty()) << run.out.size() << " bytes";
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

struct Limit {
  int resource;
  rlim_t value;
};

// Runs kelto under a limit of the system's resources, with standard input
// from in_path or, when that is empty, from a pipe that holds `input`, and
// standard output to a new file. As root the child first becomes nobody, for
// whom a limit of processes holds.
ChildRun RunLimited(const std::vector<std::string>& arguments, Limit limit,
                    const std::string& in_path, const std::string& input,
                    const std::filesystem::path& directory) {
  const std::string out_path = (directory / "stdout").string();
  const std::string err_path = (directory / "stderr").string();
  std::vector<std::string> argv_strings{KELTO_BINARY};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  std::transform(argv_strings.begin(), argv_strings.end(), std::back_inserter(argv),
                 [](std::string& argument) { return argument.data(); });
  argv.push_back(nullptr);
  std::array<int, 2> in_pipe{-1, -1};
  if (in_path.empty()) {
    EXPECT_EQ(pipe(in_pipe.data()), 0);
    EXPECT_LE(input.size(), 65536U) << "the pipe must hold the whole input";
    EXPECT_EQ(write(in_pipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in_pipe[1]);
  }
  const int in = in_path.empty() ? in_pipe[0] : open(in_path.c_str(), O_RDONLY);
  const int out = open(out_path.c_str(), kToNewFile, 0644);
  const int err = open(err_path.c_str(), kToNewFile, 0644);
  const bool become_nobody = limit.resource == RLIMIT_NPROC && geteuid() == 0;
  const rlimit limited{limit.value, limit.value};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (become_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    if (setrlimit(limit.resource, &limited) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  ChildRun run;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  return run;
}

// No thread, a stack larger than memory, little address space: fewer
// threads or one do the work, or kelto says that memory is short, with
// status 3 and its output file as it was; never an abort.
TEST_F(FilterTest, ShortOfThreadsOrMemoryNeverAborts) {
  const std::string small = RandomAcceptedText(50'000, LineBreaks::Unix, 10);
  const std::string small_kelto = AsLine(Encoded(small, LineBreaks::Unix));
  const std::string large = RandomAcceptedText(24U << 20, LineBreaks::Unix, 11);
  const std::string large_kelto = AsLine(Encoded(large, LineBreaks::Unix));
  const std::string small_file = WriteTempFile("small", small);
  const std::string small_kelto_file = WriteTempFile("small.kelto", small_kelto);
  const std::string large_file = WriteTempFile("large", large);
  const std::string large_kelto_file = WriteTempFile("large.kelto", large_kelto);
  struct Input {
    const char* name;
    bool decode;
    std::string file;  // or from a pipe
    const std::string& content;
    const std::string& expected;
  };
  const std::vector<Input> inputs = {
      {"encode, pipe", false, {}, small, small_kelto},
      {"decode, pipe", true, {}, small_kelto, small},
      {"encode, file", false, large_file, large, large_kelto},
      {"decode, file", true, large_kelto_file, large_kelto, large},
      {"encode, small file", false, small_file, small, small_kelto},
      {"decode, small file", true, small_kelto_file, small_kelto, small},
  };
  struct Case {
    const char* name;
    Limit limit;
    bool needs_memory;  // may end with status 3 for want of memory
  };
  std::vector<Case> cases = {
      {"a stack of 30 GiB", {RLIMIT_STACK, rlim_t{30} << 30}, false},
  };
  // The leak checker of the sanitizer needs a thread of its own at the end.
  if (!kAddressSanitizer) cases.push_back({"one process", {RLIMIT_NPROC, 1}, false});
  // The sanitizer reserves terabytes of address space for itself.
  const std::vector<rlim_t> address_spaces =
      kAddressSanitizer ? std::vector<rlim_t>{} : std::vector<rlim_t>{12, 16, 24, 40, 60, 80, 120};
  std::transform(address_spaces.begin(), address_spaces.end(), std::back_inserter(cases),
                 [](rlim_t mib) {
                   return Case{"address space", {RLIMIT_AS, mib << 20}, true};
                 });
  for (const Case& c : cases) {
    for (const Input& input : inputs) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit.value >> 20) + " MiB, " +
                   input.name);
      std::vector<std::string> arguments;
      if (input.decode) arguments.emplace_back("-d");
      const ChildRun run = RunLimited(arguments, c.limit, input.file,
                                      input.file.empty() ? input.content : "", directory_);
      EXPECT_EQ(run.signal, 0);
      if (c.needs_memory && run.exit_status == kIoFailure) {
        EXPECT_EQ(run.err, "kelto: nicht genug Arbeitsspeicher für die Umwandlung\n");
        EXPECT_TRUE(run.out.empty()) << run.out.size() << " bytes";
      } else {
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_TRUE(run.out == input.expected) << run.out.size() << " bytes";
      }
    }
  }
}

// A caller that ignores SIGPIPE gets status 3 from a closed pipe, still
// without a message.
TEST_F(FilterTest, ClosedPipeWithSigpipeIgnoredIsStatus3) {
  // The shell and kelto inherit it.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string file = WriteTempFile("markers", std::string(8U << 20, '#'));
  for (const std::string options : {"", "-d"}) {
    SCOPED_TRACE(options);
    const ChildRun run =
        RunScript(R"({ "$KELTO" $OPTIONS "$IN"; echo $? > "$OUT"; } | head -c 10 > /dev/null)",
                  {"OPTIONS=" + options, "IN=" + file}, directory_);
    EXPECT_EQ(run.out, "3\n");
    EXPECT_EQ(run.err, "");
  }
}

// The largest resident size of kelto, in KiB, converting path to /dev/null.
long PeakKiB(const std::string& program, const std::vector<std::string>& options,
             const std::string& path, const std::string& window) {
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), options.begin(), options.end());
  argv_strings.push_back(path);
  std::vector<char*> argv;
  std::transform(argv_strings.begin(), argv_strings.end(), std::back_inserter(argv),
                 [](std::string& argument) { return argument.data(); });
  argv.push_back(nullptr);
  const std::string variable = "KELTO_TEST_WINDOW=" + window;
  std::vector<char*> envp{const_cast<char*>(variable.c_str()), nullptr};
  const int null = open("/dev/null", O_RDWR);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(null, STDOUT_FILENO);
    execve(argv[0], argv.data(), window.empty() ? environ : envp.data());
    _exit(127);
  }
  close(null);
  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return usage.ru_maxrss;
}

// A file larger than the size mapped whole keeps only a window's pages:
// resident memory does not grow with the file. The build with test seams
// maps windows of 1 MiB here; the program that ships maps this file whole.
TEST_F(FilterTest, WindowsKeepMemoryBounded) {
  // A child's peak counts its parent's memory at the fork, and the
  // sanitizer's test program alone is larger than the file.
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's own memory hides kelto's";
  constexpr long kFileMiB = 160;
  std::string path;
  {
    // Gone before kelto starts: a child begins with the memory of its parent.
    std::string text;
    text.reserve(std::size_t{kFileMiB} << 20);
    while (text.size() < (std::size_t{kFileMiB} << 20)) text += "Zeile mit # und \\ darin\n";
    path = WriteTempFile("large", text);
  }
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-d"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    const long whole = PeakKiB(KELTO_BINARY, options, path, "");
    const long windowed = PeakKiB(KELTO_TEST_SEAMS_BINARY, options, path, "1048576");
    // A child starts with its parent's memory, this test's: some tens of MiB.
    EXPECT_GT(whole, kFileMiB << 10);
    EXPECT_LT(windowed, (kFileMiB << 10) / 2) << "KiB";
  }
}

}  // namespace
}  // namespace kelto::test
