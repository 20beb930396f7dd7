// The filter's input and output on Windows. Standard input and output are
// used through their handles, never through the C run time's streams, so no
// byte is translated (CR LF) on the way.

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <new>
#include <string>

#include "Wtf8.h"
#include "filter.h"
#include "kelto_io.h"
#include "messages.h"

namespace kelto::cli {

namespace {

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;
// A text read from a pipe gets the largest range of address space at once,
// less what the conversion needs beside it (threads, their pieces), and
// uses it as it fills.
constexpr std::size_t kLeftFree = std::size_t{64} << 20;
constexpr std::size_t kSmallestReserve = std::size_t{1} << 20;
constexpr std::size_t kCommitStep = std::size_t{8} << 20;
constexpr std::size_t kAllocationGranularity = std::size_t{64} << 10;
constexpr std::size_t kProbeStep = std::size_t{16} << 20;
// Files up to this size are mapped whole (where the address space has room);
// larger ones a window at a time, so that files of any size are read.
constexpr std::uint64_t kWholeMapLimit = std::uint64_t{1} << 30;
constexpr std::size_t kWindowSize = std::size_t{64} << 20;

// The system's own text for an error, in the user's language, without its
// line end and final full stop.
std::string Describe(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) {
    wide.pop_back();
  }
  if (wide.ends_with(L'.')) wide.pop_back();
  if (wide.empty()) return "Systemfehler " + std::to_string(code);
  return forms::Utf16ToWtf8({reinterpret_cast<const char16_t*>(wide.data()), wide.size()});
}

IoError LastError(IoStep step) { return {step, Describe(GetLastError())}; }

// WTF-8 to UTF-16: every file name arrives as it was given, a lone
// surrogate included.
std::wstring Widen(std::string_view text) {
  const std::u16string wide = forms::Wtf8ToUtf16(text);
  return {wide.begin(), wide.end()};
}

// For a stream of bytes in UTF-8, where a lone surrogate has no form: it
// becomes U+FFFD.
std::string ToUtf8(std::string_view text) {
  const std::wstring wide = Widen(text);
  if (wide.empty()) return {};
  const int size = static_cast<int>(std::min<std::size_t>(wide.size(), INT32_MAX));
  const int narrow_size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(narrow_size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, narrow.data(), narrow_size, nullptr, nullptr);
  return narrow;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// A console shows text in its own way, UTF-16; everything else gets UTF-8.
bool WriteText(HANDLE handle, std::string_view text) {
  const std::wstring wide = Widen(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
    if (WriteConsoleW(handle, rest.data(), count, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

bool WriteBytes(HANDLE handle, std::string_view bytes, IoError& error) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer));
    if (WriteFile(handle, bytes.data(), count, &written, nullptr) == 0) {
      const DWORD code = GetLastError();
      error = {IoStep::Write, Describe(code)};
      error.reader_gone =
          code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
      return false;
    }
    if (written == 0) {
      error = {IoStep::Write, Describe(ERROR_WRITE_FAULT)};
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

#ifdef KELTO_TEST_SEAMS
// The value of an environment variable, or "" when it is not set.
std::wstring Environment(const wchar_t* name) {
  std::array<wchar_t, 256> value{};
  const DWORD length = GetEnvironmentVariableW(name, value.data(), value.size());
  if (length == 0 || length >= value.size()) return {};
  return {value.data(), length};
}
#endif

// The one mapped input, for the exception handler. A page of the view that
// the system cannot read in (an I/O error of a network or removable drive,
// or under Wine a file that a Linux program shortened) raises an exception
// on whichever thread touches it, and Windows cannot put another page in
// the view's place. So the process ends there, as a file that changed while
// read ends it: with its message and exit status 3, and what was written
// before is a correct beginning.
std::atomic<ULONG_PTR> mapped_begin{0};
std::atomic<std::size_t> mapped_size{0};
std::string lost_view_message;  // set before the handler is added
std::atomic_flag lost_view_reported = ATOMIC_FLAG_INIT;

LONG CALLBACK OnLostViewPage(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  // Windows reports such a page as EXCEPTION_IN_PAGE_ERROR, Wine as an
  // access violation on reading; a view that is readable whole cannot fault
  // otherwise. Both give the address second, after what the access was.
  if (record.NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  const bool unreadable =
      record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
      (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.ExceptionInformation[0] == 0);
  if (!unreadable) return EXCEPTION_CONTINUE_SEARCH;
  const ULONG_PTR begin = mapped_begin.load();
  const ULONG_PTR address = record.ExceptionInformation[1];
  if (begin == 0 || address < begin || address - begin >= mapped_size.load()) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // A second thread that faults waits for the first to end the process.
  if (lost_view_reported.test_and_set()) Sleep(INFINITE);
  WriteToStderr(lost_view_message);
  TerminateProcess(GetCurrentProcess(), kIoFailure);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The largest range of address space that can be reserved now, to within
// kProbeStep. Found by trying: Wine shows the upper half of a large address
// space as reserved (VirtualQuery) and still gives it out.
std::size_t LargestReservable() {
  std::size_t fits = 0;
  std::size_t fails = std::numeric_limits<std::size_t>::max() & ~(kAllocationGranularity - 1);
  while (fails - fits > kProbeStep) {
    const std::size_t trial = (fits + (fails - fits) / 2) & ~(kAllocationGranularity - 1);
    void* const range = VirtualAlloc(nullptr, trial, MEM_RESERVE, PAGE_NOACCESS);
    if (range == nullptr) {
      fails = trial;
    } else {
      VirtualFree(range, 0, MEM_RELEASE);
      fits = trial;
    }
  }
  return fits;
}

// A test seam of test builds: KELTO_TEST_RESERVE_LIMIT, a number of bytes,
// is the most address space a growing buffer takes, so that a test reaches
// the end of it with a small input.
std::size_t ReserveLimit() {
#ifndef KELTO_TEST_SEAMS
  return std::numeric_limits<std::size_t>::max();
#else
  const std::wstring limit = Environment(L"KELTO_TEST_RESERVE_LIMIT");
  if (limit.empty()) return std::numeric_limits<std::size_t>::max();
  return std::wcstoul(limit.c_str(), nullptr, 10);
#endif
}

// A test seam of test builds: KELTO_TEST_WINDOW, a number of bytes, is the
// size of the files mapped whole and of the windows of larger ones.
std::size_t TestWindow() {
#ifdef KELTO_TEST_SEAMS
  const std::wstring window = Environment(L"KELTO_TEST_WINDOW");
  if (!window.empty()) {
    return std::max<std::size_t>(std::wcstoul(window.c_str(), nullptr, 10), kAllocationGranularity);
  }
#endif
  return std::numeric_limits<std::size_t>::max();
}

}  // namespace

struct Input::State {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool owned = false;
  HANDLE mapping = nullptr;
  const char* view = nullptr;  // the whole file, or the window of a windowed one
  std::size_t size = 0;
  bool windowed = false;
  std::uint64_t file_size = 0;  // of a windowed file
  void* lost_page_handler = nullptr;
  bool is_disk_file = false;
  BY_HANDLE_FILE_INFORMATION opened{};  // of a disk file, as it was when opened

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    Unmap();
    if (lost_page_handler != nullptr) RemoveVectoredExceptionHandler(lost_page_handler);
    if (mapping != nullptr) CloseHandle(mapping);
    if (owned) CloseHandle(file);
  }

  void Unmap() {
    if (view == nullptr) return;
    mapped_begin.store(0);
    mapped_size.store(0);
    UnmapViewOfFile(view);
    view = nullptr;
  }

  void Guard(const char* mapped, std::size_t mapped_bytes) {
    mapped_size.store(mapped_bytes);
    mapped_begin.store(reinterpret_cast<ULONG_PTR>(mapped));
  }

  // Maps a disk file read from its start: whole up to WholeMapLimit() and
  // where the address space has room, a window at a time otherwise. false:
  // read it instead.
  bool Map(const std::string& path) {
    LARGE_INTEGER position{};
    LARGE_INTEGER whole_size{};
    if (SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0 ||
        position.QuadPart != 0 || GetFileSizeEx(file, &whole_size) == 0 ||
        whole_size.QuadPart <= 0) {
      return false;
    }
    mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return false;
    lost_view_message = ChangedWhileReadMessage(path);
    lost_page_handler = AddVectoredExceptionHandler(1, OnLostViewPage);
    file_size = static_cast<std::uint64_t>(whole_size.QuadPart);
    if (file_size > WholeMapLimit()) {
      windowed = true;
      return true;
    }
    view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    // Where the address space has no room for it, the file is read instead.
    if (view == nullptr) return false;
    size = static_cast<std::size_t>(file_size);
    Guard(view, size);
    return true;
  }
};

Input::Input() : state_(std::make_unique<State>()) {}
Input::~Input() = default;

bool Input::Open(const std::string& path, IoError& error) {
  State& state = *state_;
  if (path == "-") {
    state.file = GetStdHandle(STD_INPUT_HANDLE);
  } else {
    const std::wstring wide_path = Widen(path);
    // Others may go on writing and even delete or rename it, as on POSIX;
    // Windows keeps its size while it is mapped.
    state.file = CreateFileW(wide_path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (state.file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      const DWORD attributes = GetFileAttributesW(wide_path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = {IoStep::Read, "Ist ein Verzeichnis"};
      } else {
        error = {IoStep::Open, Describe(code)};
      }
      return false;
    }
    state.owned = true;
  }
  if (GetFileType(state.file) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(state.file, &state.opened) != 0) {
    state.is_disk_file = true;
    state.Map(path);
  }
  return true;
}

bool Input::IsMapped() const { return !state_->windowed && state_->view != nullptr; }

bool Input::IsWindowed() const { return state_->windowed; }

std::uint64_t Input::WindowedSize() const { return state_->file_size; }

std::string_view Input::Window(std::uint64_t offset, std::size_t size, IoError& error) {
  State& state = *state_;
  state.Unmap();
  const std::uint64_t aligned = offset & ~std::uint64_t{kAllocationGranularity - 1};
  const auto lead = static_cast<std::size_t>(offset - aligned);
  state.view = static_cast<const char*>(MapViewOfFile(state.mapping, FILE_MAP_READ,
                                                      static_cast<DWORD>(aligned >> 32U),
                                                      static_cast<DWORD>(aligned), lead + size));
  if (state.view == nullptr) {
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) throw std::bad_alloc();
    error = {IoStep::Read, Describe(code)};
    return {};
  }
  state.Guard(state.view, lead + size);
  return {state.view + lead, size};
}

std::string_view Input::Mapped() const { return {state_->view, state_->size}; }

// Windows refuses to shorten a file while a view of it is mapped, but under
// Wine a Linux program can: the rest of the last page then reads as zero
// bytes, and a page behind it ends the process (OnLostViewPage).
bool Input::Shrank() const {
  LARGE_INTEGER file_size{};
  return (IsMapped() || IsWindowed()) && GetFileSizeEx(state_->file, &file_size) != 0 &&
         static_cast<std::uint64_t>(file_size.QuadPart) < state_->file_size;
}

bool Input::Changed() const {
  if (!state_->is_disk_file) return false;
  const BY_HANDLE_FILE_INFORMATION& before = state_->opened;
  BY_HANDLE_FILE_INFORMATION now{};
  if (GetFileInformationByHandle(state_->file, &now) == 0) return true;
  return now.nFileSizeHigh != before.nFileSizeHigh || now.nFileSizeLow != before.nFileSizeLow ||
         now.ftLastWriteTime.dwHighDateTime != before.ftLastWriteTime.dwHighDateTime ||
         now.ftLastWriteTime.dwLowDateTime != before.ftLastWriteTime.dwLowDateTime;
}

bool Input::IsStandardOutput() const {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!state_->is_disk_file || GetFileType(output) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(output, &info) == 0) {
    return false;
  }
  const BY_HANDLE_FILE_INFORMATION& input = state_->opened;
  return info.dwVolumeSerialNumber == input.dwVolumeSerialNumber &&
         info.nFileIndexHigh == input.nFileIndexHigh && info.nFileIndexLow == input.nFileIndexLow;
}

bool Input::Read(char* buffer, std::size_t capacity, std::size_t& count, IoError& error) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min(capacity, kMaxTransfer));
  if (ReadFile(state_->file, buffer, wanted, &got, nullptr) == 0) {
    const DWORD code = GetLastError();
    // The writing end of a pipe was closed: the end of the input.
    if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) {
      error = {IoStep::Read, Describe(code)};
      return false;
    }
    got = 0;
  }
  count = got;
  return true;
}

// Windows puts committed pages in place as they are first touched; nothing
// goes ahead.
struct GrowingBuffer::Ahead {};

GrowingBuffer::GrowingBuffer() = default;

GrowingBuffer::~GrowingBuffer() {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
}

bool GrowingBuffer::MakeRoom(std::size_t more) {
  if (more > std::numeric_limits<std::size_t>::max() - size_) return false;
  const std::size_t needed = size_ + more;
  if (needed <= capacity_) return true;
  if (data_ == nullptr) {
    const std::size_t largest = LargestReservable();
    std::size_t reserve = std::min(largest - std::min(largest / 2, kLeftFree), ReserveLimit());
    // Another thread may take part of the range first.
    for (; reserve >= kSmallestReserve && data_ == nullptr; reserve /= 2) {
      data_ = static_cast<char*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE));
      if (data_ != nullptr) reserved_ = reserve;
    }
  }
  if (data_ == nullptr || needed > reserved_) return false;
  const std::size_t committed = std::min(reserved_, std::max(needed, capacity_ + kCommitStep));
  // Commits pages of the reserved range; they are freed with it.
  // cppcheck-suppress leakReturnValNotUsed
  if (VirtualAlloc(data_ + capacity_, committed - capacity_, MEM_COMMIT, PAGE_READWRITE) ==
      nullptr) {
    return false;
  }
  capacity_ = committed;
  return true;
}

// Windows writes every result through WriteFile, in order.
struct MappedOutput::State {};

MappedOutput::MappedOutput() = default;
MappedOutput::~MappedOutput() = default;
bool MappedOutput::Supported() { return false; }
bool MappedOutput::Open() { return false; }

MappedOutput::Outcome MappedOutput::Reserve(std::size_t /*size*/, IoError& /*error*/) {
  return Outcome::Unavailable;
}

char* MappedOutput::Data() const { return nullptr; }
bool MappedOutput::Finish(IoError& /*error*/) { return true; }
void MappedOutput::Discard() {}

std::uint64_t WholeMapLimit() { return std::min<std::uint64_t>(kWholeMapLimit, TestWindow()); }
std::size_t WindowSize() { return std::min<std::size_t>(kWindowSize, TestWindow()); }

LineBreaks TextModeDecodeBreaks() { return LineBreaks::CrLf; }

// A write to a closed pipe fails with ERROR_NO_DATA; there is no signal.
void PrepareStandardStreams() {}

void EndForClosedPipe() {}

std::optional<std::uint64_t> StdoutFileSize() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  LARGE_INTEGER size{};
  if (GetFileType(output) != FILE_TYPE_DISK || GetFileSizeEx(output, &size) == 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

void ShortenStdoutTo(std::uint64_t size) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  LARGE_INTEGER now{};
  LARGE_INTEGER old_size{};
  old_size.QuadPart = static_cast<LONGLONG>(size);
  if (GetFileSizeEx(output, &now) == 0 || now.QuadPart <= old_size.QuadPart) return;
  if (SetFilePointerEx(output, old_size, nullptr, FILE_BEGIN) != 0) SetEndOfFile(output);
}

bool WriteToStdout(std::string_view bytes, IoError& error) {
  return WriteBytes(GetStdHandle(STD_OUTPUT_HANDLE), bytes, error);
}

bool WriteTextToStdout(std::string_view text, IoError& error) {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(handle)) {
    if (WriteText(handle, text)) return true;
    error = LastError(IoStep::Write);
    return false;
  }
  return WriteBytes(handle, text, error);
}

bool CloseStdout(IoError& error) {
  if (CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE)) == 0) {
    error = LastError(IoStep::Write);
    return false;
  }
  return true;
}

void WriteToStderr(std::string_view text) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsole(handle)) {
    WriteText(handle, text);
  } else {
    IoError ignored;
    WriteBytes(handle, ToUtf8(text), ignored);
  }
}

#ifdef KELTO_TEST_SEAMS
// The variable names a pair of events: kelto sets "NAME.stopped" and waits
// for "NAME.go", which the test sets when it has changed the file.
void StopForTestAfterCheck() {
  const std::wstring name = Environment(L"KELTO_TEST_STOP_AFTER_CHECK");
  if (name.empty()) return;
  HANDLE stopped = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".stopped").c_str());
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (name + L".go").c_str());
  if (stopped != nullptr && go != nullptr) SignalObjectAndWait(stopped, go, INFINITE, FALSE);
  if (stopped != nullptr) CloseHandle(stopped);
  if (go != nullptr) CloseHandle(go);
}
#endif

}  // namespace kelto::cli
