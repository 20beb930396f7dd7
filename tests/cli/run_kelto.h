#pragma once

// Runs the built kelto program as a child process with chosen standard
// streams and collects what it writes.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace kelto::test {

struct KeltoRun {
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct Streams {
  std::string input;        // written to standard input through a pipe
  std::string stdin_path;   // when not empty: standard input is this file instead
  std::string stdout_path;  // when not empty: standard output goes to this file
  // Read this many bytes of standard output, then close the pipe.
  std::size_t close_stdout_after = std::numeric_limits<std::size_t>::max();
  // Run the build with the seams of tests instead of the program that ships.
  bool test_seams = false;
};

// Arguments in UTF-8.
KeltoRun RunKelto(const std::vector<std::string>& arguments, const Streams& streams);
KeltoRun RunKelto(const std::vector<std::string>& arguments, const std::string& input);

// Sets an environment variable of this process, and so of the kelto it
// starts; an empty value removes it.
void SetEnvironment(const std::string& name, const std::string& value);

// The program file: the one that ships, or the build with test seams.
std::filesystem::path KeltoProgram(bool test_seams = false);

// The line break that decoding writes in text mode.
extern const char* const kTextModeLineBreak;

// The reasons in kelto's messages for a file that is not there and for a
// full disk: German texts of its own on POSIX systems, the system's own
// text on Windows.
std::string NotFoundReason();
std::string DiskFullReason();

// A device on which every write fails for want of space, or "" when the
// platform has none.
std::string FullDevice();

}  // namespace kelto::test
