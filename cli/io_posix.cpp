#include "io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace kelto::cli {

namespace {

// Linux moves at most about 2 GiB per read or write call.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
constexpr std::size_t kFirstBufferSize = std::size_t{64} << 10;

std::string Describe(int code) {
  switch (code) {
    case ENOENT:
      return "Datei oder Verzeichnis nicht gefunden";
    case EACCES:
    case EPERM:
      return "Keine Berechtigung";
    case EISDIR:
      return "Ist ein Verzeichnis";
    case ENOTDIR:
      return "Ein Teil des Pfades ist kein Verzeichnis";
    case ENAMETOOLONG:
      return "Dateiname zu lang";
    case ELOOP:
      return "Zu viele Ebenen symbolischer Links";
    case ENOSPC:
      return "Kein Speicherplatz mehr auf dem Gerät";
    case EDQUOT:
      return "Speicherplatz-Kontingent überschritten";
    case EFBIG:
      return "Datei zu groß";
    case EPIPE:
      return "Der Empfänger hat die Pipe geschlossen";
    case EIO:
      return "Ein-/Ausgabefehler";
    case EBADF:
      return "Ungültiger Dateideskriptor";
    case ENOMEM:
      return "Nicht genug Arbeitsspeicher";
    case EROFS:
      return "Dateisystem ist nur lesbar";
    case ENXIO:
    case ENODEV:
      return "Gerät nicht vorhanden";
    default:
      // NOLINTNEXTLINE(concurrency-mt-unsafe): the filter has one thread.
      return std::string("Systemfehler ") + std::to_string(code) + " (" + std::strerror(code) + ")";
  }
}

IoError ErrorFromErrno(IoStep step) { return {step, Describe(errno)}; }

// A descriptor in non-blocking mode (inherited from whoever set up the
// stream) reports EAGAIN; then wait until it is ready.
bool WaitUntilReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (poll(&entry, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_;
};

struct FreeDeleter {
  void operator()(char* data) const { std::free(data); }  // NOLINT(cppcoreguidelines-no-malloc)
};

// Maps a regular file read from its start. false: read it instead.
bool Map(int fd, std::size_t size, char*& data) {
  if (lseek(fd, 0, SEEK_CUR) != 0) return false;
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapping == MAP_FAILED) return false;
  madvise(mapping, size, MADV_SEQUENTIAL);
  data = static_cast<char*>(mapping);
  return true;
}

// Reads to the end into one buffer that grows by doubling; for the large
// blocks of a big input the C library's realloc remaps pages instead of
// copying them, and pages not yet filled take no memory.
bool ReadStream(int fd, std::size_t size_hint, char*& data, std::size_t& size, IoError& error) {
  std::size_t capacity = std::max(size_hint + 1, kFirstBufferSize);
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::malloc(capacity)));
  if (!buffer) {
    error = {IoStep::Read, Describe(ENOMEM)};
    return false;
  }
  std::size_t filled = 0;
  for (;;) {
    if (filled == capacity) {
      if (capacity > std::numeric_limits<std::size_t>::max() / 2) {
        error = {IoStep::Read, Describe(EFBIG)};
        return false;
      }
      capacity *= 2;
      // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
      char* grown = static_cast<char*>(std::realloc(buffer.get(), capacity));
      if (grown == nullptr) {
        error = {IoStep::Read, Describe(ENOMEM)};
        return false;
      }
      static_cast<void>(buffer.release());
      buffer.reset(grown);
    }
    const ssize_t count =
        read(fd, buffer.get() + filled, std::min(capacity - filled, kMaxTransfer));
    if (count > 0) {
      filled += static_cast<std::size_t>(count);
    } else if (count == 0) {
      break;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitUntilReady(fd, POLLIN)) {
        error = ErrorFromErrno(IoStep::Read);
        return false;
      }
    } else if (errno != EINTR) {
      error = ErrorFromErrno(IoStep::Read);
      return false;
    }
  }
  data = buffer.release();
  size = filled;
  return true;
}

}  // namespace

InputBytes::~InputBytes() {
  if (mapped_) {
    munmap(data_, size_);
  } else {
    std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc)
  }
}

void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

bool ReadAll(const std::string& path, InputBytes& input, IoError& error) {
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      error = ErrorFromErrno(IoStep::Open);
      return false;
    }
  }
  const OwnedDescriptor owned(fd == STDIN_FILENO ? -1 : fd);

  struct stat info {};
  if (fstat(fd, &info) != 0) {
    error = ErrorFromErrno(IoStep::Read);
    return false;
  }
  std::size_t file_size = 0;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::uintmax_t>(info.st_size) > std::numeric_limits<std::size_t>::max()) {
      error = {IoStep::Read, Describe(EFBIG)};
      return false;
    }
    file_size = static_cast<std::size_t>(info.st_size);
    // Files of the /proc kind report size 0 and are read like a pipe.
    if (Map(fd, file_size, input.data_)) {
      input.size_ = file_size;
      input.mapped_ = true;
      return true;
    }
  }
  return ReadStream(fd, file_size, input.data_, input.size_, error);
}

bool WriteToStdout(std::string_view bytes, IoError& error) {
  while (!bytes.empty()) {
    const ssize_t count = write(STDOUT_FILENO, bytes.data(), std::min(bytes.size(), kMaxTransfer));
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (count == 0) {
      error = {IoStep::Write, Describe(EIO)};
      return false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitUntilReady(STDOUT_FILENO, POLLOUT)) {
        error = ErrorFromErrno(IoStep::Write);
        return false;
      }
    } else if (errno != EINTR) {
      error = ErrorFromErrno(IoStep::Write);
      return false;
    }
  }
  return true;
}

bool CloseStdout(IoError& error) {
  // After EINTR Linux has released the descriptor; there is nothing to retry.
  if (close(STDOUT_FILENO) != 0 && errno != EINTR) {
    error = ErrorFromErrno(IoStep::Write);
    return false;
  }
  return true;
}

void WriteToStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = write(STDERR_FILENO, text.data(), text.size());
    if (count > 0) {
      text.remove_prefix(static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace kelto::cli
