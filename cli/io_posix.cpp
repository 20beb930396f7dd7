#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "kelto_io.h"

namespace kelto::cli {

namespace {

// Linux moves at most about 2 GiB per read or write call.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// A pipe of this size (the system's usual limit for everyone) needs fewer
// switches between the writer and us than the default of 64 KiB.
constexpr int kPipeSize = 1 << 20;
constexpr std::size_t kFirstReserve = std::size_t{64} << 20;
// Pages of a growing buffer are put in place up to this far ahead of the
// reading, in a few calls on as many threads: much cheaper than a fault per
// page.
constexpr std::size_t kPopulateStep = std::size_t{64} << 20;
constexpr std::size_t kPopulateThreads = 4;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Files up to this size are mapped whole; larger ones a window at a time,
// so that the pages behind are let go.
constexpr std::uint64_t kWholeMapLimit = std::uint64_t{2} << 30;
constexpr std::size_t kWindowSize = std::size_t{256} << 20;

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
      // NOLINTNEXTLINE(concurrency-mt-unsafe): only the main thread reports errors.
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

// The mappings of files, for the handler of SIGBUS: a file that shrinks
// under its mapping (or whose pages the system cannot provide) makes the
// pages behind its end fault. The handler puts zero pages in their place and
// notes it, so that the converting goes on and the caller reports it.
const std::atomic<std::size_t> page_size{static_cast<std::size_t>(sysconf(_SC_PAGESIZE))};

struct GuardedMapping {
  std::atomic<char*> begin{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<bool> lost{false};
  int protection = PROT_READ;

  void Guard(char* mapping, std::size_t mapping_size) {
    lost.store(false);
    size.store(mapping_size);
    begin.store(mapping);
  }
  void Unguard() {
    begin.store(nullptr);
    size.store(0);
  }
  // false: the address is not in this mapping, or it could not be mended.
  bool Mend(char* address) {
    char* const from_begin = begin.load();
    const std::size_t mapped = size.load();
    if (from_begin == nullptr || address < from_begin || address >= from_begin + mapped) {
      return false;
    }
    const auto page = static_cast<std::ptrdiff_t>(page_size.load());
    char* const from = from_begin + ((address - from_begin) & ~(page - 1));
    const auto rest = static_cast<std::size_t>(from_begin + mapped - from);
    if (mmap(from, rest, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
      return false;
    }
    lost.store(true);
    return true;
  }
};

// The one mapped input and the one mapped output.
GuardedMapping guarded_input;
GuardedMapping guarded_output{.protection = PROT_READ | PROT_WRITE};

void OnBusError(int signal_number, siginfo_t* info, void* /*context*/) {
  char* const address = static_cast<char*>(info->si_addr);
  if (!guarded_input.Mend(address) && !guarded_output.Mend(address)) {
    // Not ours: the fault happens again with the default action.
    std::signal(signal_number, SIG_DFL);
  }
}

void CatchBusErrors() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

// The output file while its text goes into place through a mapping: there
// SIGINT, SIGTERM and SIGHUP give the file back the size it had before, and
// the process ends as the signal ends it, so that an interrupted run never
// leaves a file of the full size whose text is not all there.
constexpr std::array<int, 3> kInterruptions{SIGINT, SIGTERM, SIGHUP};
std::atomic<int> interrupted_fd{-1};
std::atomic<off_t> size_before_interruption{0};
std::array<struct sigaction, kInterruptions.size()> kept_actions{};

void OnInterruption(int signal_number) {
  const int fd = interrupted_fd.exchange(-1);
  const off_t old_size = size_before_interruption.load();
  struct stat info {};
  if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size > old_size) {
    while (ftruncate(fd, old_size) != 0 && errno == EINTR) {
    }
  }
  // The handler was reset (SA_RESETHAND) and the signal is not held back
  // (SA_NODEFER): it ends the process now.
  raise(signal_number);
}

void GiveBackSizeOnInterruption(int fd, off_t old_size) {
  size_before_interruption.store(old_size);
  interrupted_fd.store(fd);
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    sigaction(kInterruptions.at(i), nullptr, &kept_actions.at(i));
    // A signal that the caller ignores stays ignored (nohup, a job in the
    // background).
    if (kept_actions.at(i).sa_handler != SIG_IGN) sigaction(kInterruptions.at(i), &action, nullptr);
  }
}

void EndInterruptionGuard() {
  interrupted_fd.store(-1);
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    if (kept_actions.at(i).sa_handler != SIG_IGN) {
      sigaction(kInterruptions.at(i), &kept_actions.at(i), nullptr);
    }
  }
}

// A test seam of test builds: KELTO_TEST_WINDOW, a number of bytes, is the
// size of the files mapped whole and of the windows of larger ones, so that
// a test goes through many windows with a small file.
std::size_t TestWindow() {
#ifdef KELTO_TEST_SEAMS
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts.
  const char* const window = std::getenv("KELTO_TEST_WINDOW");
  if (window != nullptr) return std::max<std::size_t>(std::strtoull(window, nullptr, 10), 4096);
#endif
  return std::numeric_limits<std::size_t>::max();
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

struct Input::State {
  int fd = -1;
  bool owned = false;
  char* mapping = nullptr;
  std::size_t size = 0;
  bool windowed = false;
  char* window = nullptr;  // with `lead` bytes before the offset asked for
  std::size_t window_size = 0;
  bool lost = false;      // pages of a window before
  struct stat opened {};  // as it was when opened

  ~State() {
    if (mapping != nullptr) {
      guarded_input.Unguard();
      munmap(mapping, size);
    }
    UnmapWindow();
    if (owned) close(fd);
  }

  void UnmapWindow() {
    if (window == nullptr) return;
    lost = lost || guarded_input.lost.load();
    guarded_input.Unguard();
    munmap(window, window_size);
    window = nullptr;
  }

  // Maps a regular file read from its start. false: read it instead.
  bool Map(std::size_t file_size) {
    if (lseek(fd, 0, SEEK_CUR) != 0) return false;
    void* const view = mmap(nullptr, file_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) return false;
    mapping = static_cast<char*>(view);
    size = file_size;
    // Read ahead of the sequential passes (and read in a file that is not
    // in the page cache yet).
    madvise(mapping, size, MADV_SEQUENTIAL);
    madvise(mapping, size, MADV_WILLNEED);
    CatchBusErrors();
    guarded_input.Guard(mapping, size);
    return true;
  }
};

Input::Input() : state_(std::make_unique<State>()) {}
Input::~Input() = default;

bool Input::Open(const std::string& path, IoError& error) {
  State& state = *state_;
  state.fd = STDIN_FILENO;
  if (path != "-") {
    state.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (state.fd < 0) {
      error = ErrorFromErrno(IoStep::Open);
      return false;
    }
    state.owned = true;
  }
  struct stat& info = state.opened;
  if (fstat(state.fd, &info) != 0) {
    error = ErrorFromErrno(IoStep::Read);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = {IoStep::Read, Describe(EISDIR)};
    return false;
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::uintmax_t>(info.st_size) > std::numeric_limits<std::size_t>::max()) {
      error = {IoStep::Read, Describe(EFBIG)};
      return false;
    }
    // Files of the /proc kind report size 0 and are read like a pipe.
    // A file that cannot be mapped whole (no address space) is read instead.
    if (static_cast<std::uint64_t>(info.st_size) <= WholeMapLimit()) {
      if (state.Map(static_cast<std::size_t>(info.st_size))) return true;
    } else if (lseek(state.fd, 0, SEEK_CUR) == 0) {
      state.windowed = true;
      CatchBusErrors();
      return true;
    }
  }
  if (S_ISFIFO(info.st_mode)) fcntl(state.fd, F_SETPIPE_SZ, kPipeSize);
  return true;
}

bool Input::IsMapped() const { return state_->mapping != nullptr; }

bool Input::IsWindowed() const { return state_->windowed; }

std::uint64_t Input::WindowedSize() const {
  return static_cast<std::uint64_t>(state_->opened.st_size);
}

std::string_view Input::Window(std::uint64_t offset, std::size_t size, IoError& error) {
  State& state = *state_;
  state.UnmapWindow();
  const std::uint64_t page = page_size.load();
  const std::uint64_t aligned = offset & ~(page - 1);
  const auto lead = static_cast<std::size_t>(offset - aligned);
  void* const view =
      mmap(nullptr, lead + size, PROT_READ, MAP_PRIVATE, state.fd, static_cast<off_t>(aligned));
  if (view == MAP_FAILED) {
    if (errno == ENOMEM) throw std::bad_alloc();
    error = ErrorFromErrno(IoStep::Read);
    return {};
  }
  state.window = static_cast<char*>(view);
  state.window_size = lead + size;
  madvise(state.window, state.window_size, MADV_SEQUENTIAL);
  madvise(state.window, state.window_size, MADV_WILLNEED);
  guarded_input.Guard(state.window, state.window_size);
  // The next window is read ahead meanwhile.
  posix_fadvise(state.fd, static_cast<off_t>(offset + size), static_cast<off_t>(size),
                POSIX_FADV_WILLNEED);
  return {state.window + lead, size};
}

std::string_view Input::Mapped() const { return {state_->mapping, state_->size}; }

bool Input::Shrank() const {
  if (IsWindowed()) {
    struct stat info {};
    return state_->lost || guarded_input.lost.load() ||
           (fstat(state_->fd, &info) == 0 && info.st_size < state_->opened.st_size);
  }
  if (!IsMapped()) return false;
  if (guarded_input.lost.load()) return true;
  // Shortened inside its last page: no page is lost, and the rest of that
  // page reads as zero bytes.
  struct stat info {};
  return fstat(state_->fd, &info) == 0 && static_cast<std::uintmax_t>(info.st_size) < state_->size;
}

bool Input::Changed() const {
  const struct stat& before = state_->opened;
  if (!S_ISREG(before.st_mode)) return false;
  struct stat now {};
  if (fstat(state_->fd, &now) != 0) return true;
  return now.st_size != before.st_size || !SameTime(now.st_mtim, before.st_mtim) ||
         !SameTime(now.st_ctim, before.st_ctim);
}

bool Input::IsStandardOutput() const {
  const struct stat& input = state_->opened;
  struct stat output {};
  if (fstat(STDOUT_FILENO, &output) != 0) return false;
  const bool destroyable = S_ISREG(output.st_mode) || S_ISBLK(output.st_mode);
  return destroyable && output.st_dev == input.st_dev && output.st_ino == input.st_ino;
}

bool Input::Read(char* buffer, std::size_t capacity, std::size_t& count, IoError& error) {
  for (;;) {
    const ssize_t got = read(state_->fd, buffer, std::min(capacity, kMaxTransfer));
    if (got >= 0) {
      count = static_cast<std::size_t>(got);
      return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitUntilReady(state_->fd, POLLIN)) break;
    } else if (errno != EINTR) {
      break;
    }
  }
  error = ErrorFromErrno(IoStep::Read);
  return false;
}

namespace {

// Address space for at least needed bytes, taken ahead in doublings.
bool ReserveFor(std::size_t needed, char*& data, std::size_t& reserved) {
  std::size_t reserve = std::max(reserved, kFirstReserve);
  while (reserve < needed) {
    if (reserve > std::numeric_limits<std::size_t>::max() / 2) return false;
    reserve *= 2;
  }
  if (reserve == reserved) return true;
  // The pages move with their content; nothing is copied.
  void* const grown = data == nullptr ? mmap(nullptr, reserve, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                                      : mremap(data, reserved, reserve, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) return false;
  data = static_cast<char*>(grown);
  reserved = reserve;
  madvise(data, reserved, MADV_HUGEPAGE);
  return true;
}

}  // namespace

// Threads that put the pages of a growing buffer in place ahead of the
// filling: clearing fresh pages is what costs most in reading a pipe, and
// done here it overlaps with the reading.
struct GrowingBuffer::Ahead {
  std::vector<std::thread> threads;
  std::size_t end = 0;  // the pages up to here are in place once the threads are done

  ~Ahead() { Wait(); }

  void Wait() {
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }

  void Start(char* data, std::size_t begin, std::size_t until) {
    end = until;
    // Parts of whole huge pages, so that no two threads clear the same one,
    // and at least one.
    const std::size_t part = std::max(
        kHugePage, ((until - begin) / kPopulateThreads + kHugePage - 1) & ~(kHugePage - 1));
    try {
      for (std::size_t from = begin; from < until; from += part) {
        const std::size_t to = std::min(until, from + part);
        // Without MADV_POPULATE_WRITE (older kernels) the pages come by faults.
        threads.emplace_back(
            [data, from, to] { madvise(data + from, to - from, MADV_POPULATE_WRITE); });
      }
    } catch (const std::system_error&) {
      // The faults do the rest.
    } catch (const std::bad_alloc&) {
      // The same.
    }
  }
};

GrowingBuffer::GrowingBuffer() = default;

GrowingBuffer::~GrowingBuffer() {
  ahead_.reset();
  if (data_ != nullptr) munmap(data_, reserved_);
}

bool GrowingBuffer::MakeRoom(std::size_t more) {
  if (more > std::numeric_limits<std::size_t>::max() - size_) return false;
  const std::size_t needed = size_ + more;
  if (needed <= capacity_) return true;
  if (!ahead_) ahead_ = std::make_unique<Ahead>();
  // Nothing moves the pages while they are put in place.
  ahead_->Wait();
  capacity_ = std::max({capacity_, ahead_->end, needed});
  // As far ahead as the text has come, up to a step, so that a short text
  // does not clear a step's pages.
  const std::size_t ahead = std::min(needed, kPopulateStep);
  const std::size_t target =
      capacity_ <= std::numeric_limits<std::size_t>::max() - ahead ? capacity_ + ahead : capacity_;
  if (!ReserveFor(target, data_, reserved_) && !ReserveFor(capacity_, data_, reserved_)) {
    return false;
  }
  ahead_->Start(data_, capacity_, std::min(target, reserved_));
  return true;
}

struct MappedOutput::State {
  int fd = -1;  // the output file, opened again for reading and writing
  off_t start = 0;
  off_t old_size = 0;
  char* mapping = nullptr;
  std::size_t lead = 0;  // bytes of the first page before start
  std::size_t size = 0;
  bool reserved = false;

  ~State() {
    Unmap();
    if (fd >= 0) close(fd);
  }

  void Unmap() {
    if (mapping == nullptr) return;
    guarded_output.Unguard();
    munmap(mapping, lead + size);
    mapping = nullptr;
  }

  void GiveBackSize() const {
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > old_size) {
      while (ftruncate(fd, old_size) != 0 && errno == EINTR) {
      }
    }
  }
};

MappedOutput::MappedOutput() : state_(std::make_unique<State>()) {}

bool MappedOutput::Supported() { return true; }

MappedOutput::~MappedOutput() {
  if (state_->reserved) Discard();
}

bool MappedOutput::Open() {
  State& state = *state_;
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  // Appending and synchronous writes keep their meaning only through write().
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & (O_APPEND | O_DSYNC)) != 0) {
    return false;
  }
  struct stat output {};
  if (fstat(STDOUT_FILENO, &output) != 0 || !S_ISREG(output.st_mode)) return false;
  const off_t start = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  if (start < 0) return false;
  // A mapping needs a descriptor that reads as well, and one opened by ">"
  // does not. O_NONBLOCK: never wait for another program's lease on the file.
  const int fd = open("/proc/self/fd/1", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat same {};
  if (fstat(fd, &same) != 0 || same.st_dev != output.st_dev || same.st_ino != output.st_ino) {
    close(fd);
    return false;
  }
  state.fd = fd;
  state.start = start;
  state.old_size = same.st_size;
  return true;
}

MappedOutput::Outcome MappedOutput::Reserve(std::size_t size, IoError& error) {
  State& state = *state_;
  const std::size_t page = page_size.load();
  const auto aligned = static_cast<off_t>(static_cast<std::uintmax_t>(state.start) & ~(page - 1));
  const auto lead = static_cast<std::size_t>(state.start - aligned);
  const auto room = static_cast<std::uintmax_t>(std::numeric_limits<off_t>::max() - state.start);
  if (state.fd < 0 || size == 0 || size > room ||
      size > std::numeric_limits<std::size_t>::max() - lead) {
    return Outcome::Unavailable;
  }
  GiveBackSizeOnInterruption(state.fd, state.old_size);
  void* const view =
      mmap(nullptr, lead + size, PROT_READ | PROT_WRITE, MAP_SHARED, state.fd, aligned);
  if (view == MAP_FAILED) {
    EndInterruptionGuard();
    return Outcome::Unavailable;
  }
  state.mapping = static_cast<char*>(view);
  state.lead = lead;
  state.size = size;
  // Not posix_fallocate: where the file system cannot reserve room, it
  // would write into every block of it instead.
  int reserved = 0;
  while ((reserved = fallocate(state.fd, 0, state.start, static_cast<off_t>(size))) != 0 &&
         errno == EINTR) {
  }
  if (reserved != 0) {
    const int code = errno;
    state.Unmap();
    state.GiveBackSize();
    EndInterruptionGuard();
    if (code == ENOSPC || code == EDQUOT || code == EFBIG) {
      error = {IoStep::Write, Describe(code)};
      return Outcome::Failed;
    }
    return Outcome::Unavailable;
  }
  state.reserved = true;
  CatchBusErrors();
  guarded_output.Guard(state.mapping, lead + size);
  return Outcome::Mapped;
}

char* MappedOutput::Data() const { return state_->mapping + state_->lead; }

bool MappedOutput::Finish(IoError& error) {
  State& state = *state_;
  const bool lost = guarded_output.lost.load();
  state.Unmap();
  if (lost) {
    error = {IoStep::Write, Describe(EIO)};
    Discard();
    return false;
  }
  state.reserved = false;
  EndInterruptionGuard();
  // The descriptor stays open until the last bytes through standard output
  // are written too, for those who wait for the file's closing.
  if (lseek(STDOUT_FILENO, state.start + static_cast<off_t>(state.size), SEEK_SET) < 0) {
    error = ErrorFromErrno(IoStep::Write);
    return false;
  }
  return true;
}

void MappedOutput::Discard() {
  State& state = *state_;
  state.Unmap();
  if (state.reserved) {
    state.GiveBackSize();
    EndInterruptionGuard();
  }
  state.reserved = false;
}

std::uint64_t WholeMapLimit() { return std::min<std::uint64_t>(kWholeMapLimit, TestWindow()); }
std::size_t WindowSize() { return std::min<std::size_t>(kWindowSize, TestWindow()); }

LineBreaks TextModeDecodeBreaks() { return LineBreaks::Unix; }

namespace {
// As the caller left it: the default action, or ignored.
bool pipe_signal_ends = false;
}  // namespace

void PrepareStandardStreams() {
  // The writes see EPIPE, so that nothing is left half done.
  pipe_signal_ends = std::signal(SIGPIPE, SIG_IGN) == SIG_DFL;
  std::signal(SIGXFSZ, SIG_IGN);
}

void EndForClosedPipe() {
  if (!pipe_signal_ends) return;
  std::signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
}

std::optional<std::uint64_t> StdoutFileSize() {
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

void ShortenStdoutTo(std::uint64_t size) {
  const auto old_size = static_cast<off_t>(size);
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) != 0 || info.st_size <= old_size) return;
  while (ftruncate(STDOUT_FILENO, old_size) != 0 && errno == EINTR) {
  }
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
      const int code = errno;
      error = {IoStep::Write, Describe(code)};
      error.reader_gone = code == EPIPE;
      return false;
    }
  }
  return true;
}

bool WriteTextToStdout(std::string_view text, IoError& error) { return WriteToStdout(text, error); }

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

#ifdef KELTO_TEST_SEAMS
void StopForTestAfterCheck() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts.
  if (std::getenv("KELTO_TEST_STOP_AFTER_CHECK") != nullptr) raise(SIGSTOP);
}
#endif

}  // namespace kelto::cli
