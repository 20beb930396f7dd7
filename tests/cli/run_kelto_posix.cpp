#include "run_kelto.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace kelto::test {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed, errno " + std::to_string(errno));
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe MakePipe() {
  std::array<int, 2> ends{};
  Check(pipe2(ends.data(), O_CLOEXEC) == 0, "pipe2");
  return {ends[0], ends[1]};
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

KeltoRun RunKelto(const std::vector<std::string>& arguments, const Streams& streams) {
  // The test writes into the child's standard input, which the child may
  // close early; the child itself starts with the default action for SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  Pipe in{};
  Pipe out{};
  Pipe err = MakePipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.stdin_path.empty()) {
    in = MakePipe();
    posix_spawn_file_actions_adddup2(&actions, in.read_end, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, streams.stdin_path.c_str(), O_RDONLY,
                                     0);
  }
  if (streams.stdout_path.empty()) {
    out = MakePipe();
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, streams.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  const char* const program = streams.test_seams ? KELTO_TEST_SEAMS_BINARY : KELTO_BINARY;
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argv_strings.size() + 1);
  std::transform(argv_strings.begin(), argv_strings.end(), std::back_inserter(argv),
                 [](std::string& argument) { return argument.data(); });
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  CloseIfOpen(in.read_end);
  CloseIfOpen(out.write_end);
  CloseIfOpen(err.write_end);
  if (spawned != 0) throw std::runtime_error("posix_spawn failed: " + std::to_string(spawned));

  KeltoRun run;
  std::string_view pending = streams.input;
  if (in.write_end >= 0) Check(fcntl(in.write_end, F_SETFL, O_NONBLOCK) == 0, "fcntl");
  if (pending.empty()) CloseIfOpen(in.write_end);
  if (streams.close_stdout_after == 0) CloseIfOpen(out.read_end);

  std::array<char, 65536> buffer{};
  while (in.write_end >= 0 || out.read_end >= 0 || err.read_end >= 0) {
    std::array<pollfd, 3> watched{
        {{in.write_end, POLLOUT, 0}, {out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) < 0) {
      Check(errno == EINTR, "poll");
      continue;
    }
    if (watched[0].revents != 0) {
      const ssize_t count = write(in.write_end, pending.data(), pending.size());
      if (count > 0) pending.remove_prefix(static_cast<std::size_t>(count));
      if (count < 0 && errno != EAGAIN && errno != EINTR) pending = {};  // the child closed it
      if (pending.empty()) CloseIfOpen(in.write_end);
    }
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      int& fd = i == 1 ? out.read_end : err.read_end;
      std::string& collected = i == 1 ? run.out : run.err;
      std::size_t wanted = buffer.size();
      if (i == 1) wanted = std::min(wanted, streams.close_stdout_after - collected.size());
      const ssize_t count = read(fd, buffer.data(), wanted);
      if (count > 0) collected.append(buffer.data(), static_cast<std::size_t>(count));
      if (count == 0 || (count < 0 && errno != EINTR)) CloseIfOpen(fd);
      if (i == 1 && collected.size() == streams.close_stdout_after) CloseIfOpen(fd);
    }
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) Check(errno == EINTR, "waitpid");
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

KeltoRun RunKelto(const std::vector<std::string>& arguments, const std::string& input) {
  Streams streams;
  streams.input = input;
  return RunKelto(arguments, streams);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

std::filesystem::path KeltoProgram(bool test_seams) {
  return test_seams ? KELTO_TEST_SEAMS_BINARY : KELTO_BINARY;
}

const char* const kTextModeLineBreak = "\n";

std::string FullDevice() { return "/dev/full"; }

std::string NotFoundReason() { return "Datei oder Verzeichnis nicht gefunden"; }
std::string DiskFullReason() { return "Kein Speicherplatz mehr auf dem Gerät"; }

}  // namespace kelto::test
