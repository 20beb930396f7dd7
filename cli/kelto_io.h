#pragma once

// The filter's input, output and error streams, and the memory that holds
// an input read from a stream. One implementation per platform
// (io_posix.cpp, io_win32.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelto_text.h"

namespace kelto::cli {

enum class IoStep : std::uint8_t { Open, Read, Write };

struct IoError {
  IoStep step = IoStep::Read;
  std::string reason;        // the system's error, in German
  bool reader_gone = false;  // the reader of a pipe closed it
};

// The input named on the command line ("-" is standard input). A regular
// file is mapped into memory whole; anything else (a pipe, a terminal, a
// file of the /proc kind that reports no size) is read in pieces.
class Input {
 public:
  Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  bool Open(const std::string& path, IoError& error);

  bool IsMapped() const;
  // The mapped file. Should the file shrink while it is mapped, its lost
  // part reads as zero bytes from then on and Shrank() says so; nothing
  // ends the process. On Windows, which cannot repair a view, a page that
  // cannot be read in (an I/O error, or under Wine a file that a Linux
  // program shortened) ends the process instead, with the message of a
  // file that changed while read and exit status 3.
  std::string_view Mapped() const;
  bool Shrank() const;
  // Has the input file changed since Open: its size, or its time of last
  // modification or change (on Windows the time of the last write)? Never
  // for a pipe or a terminal. A rewrite within the granularity of the file
  // system's clock keeps the times and is not seen.
  bool Changed() const;
  // Is standard output the very file that is read (a file or a device of
  // blocks, not a pipe or a terminal)? Then writing would destroy the input.
  bool IsStandardOutput() const;

  // A regular file larger than WholeMapLimit() (or one that cannot be mapped
  // whole) is mapped a window at a time instead, so that memory stays
  // bounded and a 32-bit process reads files of any size.
  bool IsWindowed() const;
  std::uint64_t WindowedSize() const;
  // Maps size bytes from offset of a windowed file and lets go of the window
  // before. An empty view: error says why. A file that shrinks reads as zero
  // bytes behind its end, as a mapped one does.
  std::string_view Window(std::uint64_t offset, std::size_t size, IoError& error);

  // Reads what is there, at most capacity bytes, waiting for at least one;
  // count 0 at the end of the input.
  bool Read(char* buffer, std::size_t capacity, std::size_t& count, IoError& error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Memory of our own for a text whose length is known only at its end. It
// grows in place: address space is taken ahead and pages are used only as
// they are filled, so growing copies nothing and each page is written once.
class GrowingBuffer {
 public:
  GrowingBuffer();
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  ~GrowingBuffer();

  char* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  std::string_view View() const { return {data_, size_}; }

  // At least room for `more` bytes behind Size(). false: out of memory.
  bool MakeRoom(std::size_t more);
  void Grow(std::size_t filled) { size_ += filled; }

 private:
  // Pages put in place ahead of the filling (POSIX systems).
  struct Ahead;
  std::unique_ptr<Ahead> ahead_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // usable now
  std::size_t reserved_ = 0;  // address space taken
};

// Standard output as memory, for a converted text whose size is known before
// it is written: when standard output is a regular file (not opened for
// appending or synchronous writes), the text goes straight into the file's
// pages at its offset, from as many threads as convert it, instead of
// through the writes of one thread. The room is reserved on the disk first,
// so that a full disk is an error before anything is written.
class MappedOutput {
 public:
  enum class Outcome : std::uint8_t { Mapped, Unavailable, Failed };

  // false: the platform always writes instead.
  static bool Supported();

  MappedOutput();
  MappedOutput(const MappedOutput&) = delete;
  MappedOutput& operator=(const MappedOutput&) = delete;
  // An unfinished text is discarded.
  ~MappedOutput();

  // Can standard output be mapped? Changes nothing.
  bool Open();
  // Room for size bytes at the offset of standard output. Unavailable: the
  // file cannot take it so (write to it instead); Failed: error says why.
  Outcome Reserve(std::size_t size, IoError& error);
  char* Data() const;
  // The text is in place: the file offset moves behind it, as after writing
  // it. false: the system lost pages of the text (error says so), and the
  // text is discarded.
  bool Finish(IoError& error);
  // Gives the file back the size it had before Reserve.
  void Discard();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The size of the files mapped whole and of the windows of larger ones.
std::uint64_t WholeMapLimit();
std::size_t WindowSize();

// The line break that decoding writes in text mode: the platform's own.
LineBreaks TextModeDecodeBreaks();

// Prepares standard input and output for bytes (no translation by the run
// time) and makes a write to a closed pipe, or beyond the largest file the
// process may write, fail with an error instead of ending the process, so
// that it is reported.
void PrepareStandardStreams();

// For a write that failed because the reader closed the pipe: on POSIX
// systems the process ends by SIGPIPE, as cat and the other filters end,
// unless the caller ignores SIGPIPE; then, and on Windows, this returns and
// the filter ends with status 3, both without a message.
void EndForClosedPipe();

// The size of standard output when it is a file, so that a failed write can
// give it back (a full disk where no room was reserved first).
std::optional<std::uint64_t> StdoutFileSize();
// Shortens standard output, a file, to size if it is longer now.
void ShortenStdoutTo(std::uint64_t size);

// Writes all of bytes, or fails.
bool WriteToStdout(std::string_view bytes, IoError& error);

// For the texts of --help and --version (UTF-8): a console shows them in its
// own way, anything else gets the bytes.
bool WriteTextToStdout(std::string_view text, IoError& error);

// Closes standard output, so that an error the system reports only then is
// not lost.
bool CloseStdout(IoError& error);

// A message in UTF-8. Best effort: there is nowhere left to report a failure.
void WriteToStderr(std::string_view text);

// A test seam, in test builds only (KELTO_TEST_SEAMS): when the environment
// variable KELTO_TEST_STOP_AFTER_CHECK is set, the process stops between the
// refusal check of a file and its conversion, so that a test can change the
// file there: on POSIX systems with SIGSTOP, on Windows until an event that
// the variable names is set (io_win32.cpp). The programs that ship have no
// seams.
#ifdef KELTO_TEST_SEAMS
void StopForTestAfterCheck();
#else
inline void StopForTestAfterCheck() {}
#endif

}  // namespace kelto::cli
