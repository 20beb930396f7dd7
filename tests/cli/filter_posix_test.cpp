// The filter's cases that need POSIX: files without a size, permissions, and
// files that change while the filter reads them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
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

struct StoppedRun {
  int exit_status = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs kelto with its test seam: it stops itself between the check and the
// conversion, change() runs, and kelto goes on.
template <typename Change>
StoppedRun RunWithChangeAfterCheck(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& directory, Change change) {
  const std::string out_path = (directory / "stdout").string();
  const std::string err_path = (directory / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv_strings{KELTO_BINARY};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  std::transform(argv_strings.begin(), argv_strings.end(), std::back_inserter(argv),
                 [](std::string& argument) { return argument.data(); });
  argv.push_back(nullptr);
  std::string seam = "KELTO_TEST_STOP_AFTER_CHECK=1";
  std::array<char*, 2> environment{seam.data(), nullptr};

  StoppedRun run;
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, KELTO_BINARY, &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn failed: " << spawned;
    return run;
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status)) << "kelto did not stop after the check";
  change();
  kill(pid, SIGCONT);
  while (waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  return run;
}

// A log rotated by truncation, a file rewritten in place: never a signal,
// never status 0 for an output that does not decode back; what was written
// before is a correct beginning.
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
       [](const std::string& path) { truncate(path.c_str(), kChangedAt); },
       kChangedAt},
      {"truncated, decode",
       {"-d"},
       [](const std::string& path) { truncate(path.c_str(), kChangedAt); },
       kChangedAt},
      {"truncated to nothing", {}, [](const std::string& path) { truncate(path.c_str(), 0); }, 0},
      {"truncated inside its last page",
       {},
       [](const std::string& path) { truncate(path.c_str(), kInLastPage); },
       kInLastPage},
      {"refused pair written",
       {},
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY);
         EXPECT_EQ(pwrite(fd, "\\\n", 2, kChangedAt), 2);
         close(fd);
       },
       kChangedAt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteTempFile("changing", text);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(path);
    const StoppedRun run =
        RunWithChangeAfterCheck(arguments, directory_, [&c, &path] { c.change(path); });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, kIoFailure);
    EXPECT_EQ(run.err,
              "kelto: " + path + ": hat sich beim Lesen geändert, die Ausgabe ist unvollständig\n");
    const std::string_view kept = std::string_view(text).substr(0, c.kept);
    const std::string expected_start =
        c.options.empty() ? Encoded(kept, LineBreaks::Unix) : Decoded(kept, LineBreaks::Unix);
    EXPECT_LE(run.out.size(), expected_start.size());
    EXPECT_TRUE(expected_start.starts_with(run.out)) << "the output does not begin correctly";
  }
}

}  // namespace
}  // namespace kelto::test
