#pragma once

// Whole-file input, standard output and standard error of the filter.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelto::cli {

enum class IoStep : std::uint8_t { Open, Read, Write };

struct IoError {
  IoStep step = IoStep::Read;
  std::string reason;  // the system's error, in German
};

// All bytes of the input in one block: a regular file is mapped into memory,
// anything else is read into one growing buffer.
class InputBytes {
 public:
  InputBytes() = default;
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
  ~InputBytes();

  std::string_view View() const { return {data_, size_}; }

 private:
  friend bool ReadAll(const std::string& path, InputBytes& input, IoError& error);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

// A write to a closed pipe then fails with an error instead of ending the
// process by a signal, so that it is reported.
void PrepareStandardStreams();

// Reads the file at path, or standard input for "-".
bool ReadAll(const std::string& path, InputBytes& input, IoError& error);

// Writes all of bytes, or fails.
bool WriteToStdout(std::string_view bytes, IoError& error);

// Closes standard output, so that an error the system reports only then is
// not lost.
bool CloseStdout(IoError& error);

// Best effort: there is nowhere left to report a failure.
void WriteToStderr(std::string_view text);

}  // namespace kelto::cli
