#include <windows.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "run_kelto.h"
#include "run_kelto_win32.h"

namespace kelto::test {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + " failed, error " +
                             std::to_string(GetLastError()));
  }
}

// Quoted the way the run time's parser of the command line reads it back.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// CreateProcessW with these standard handles, which the child inherits.
bool Start(const std::wstring& program, std::wstring& command_line, HANDLE input, HANDLE output,
           HANDLE error, PROCESS_INFORMATION& process) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  return CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process) != 0;
}

// The child's end is inherited, ours is not.
void MakePipe(Handle& read_end, Handle& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Check(CreatePipe(read_end.out(), write_end.out(), &inherit, 0) != 0, "CreatePipe");
  Check(SetHandleInformation(child_reads ? write_end.get() : read_end.get(), HANDLE_FLAG_INHERIT,
                             0) != 0,
        "SetHandleInformation");
}

HANDLE OpenInherited(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::wstring wide = Widen(path);
  HANDLE handle = CreateFileW(wide.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE && write) {
    handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
  }
  Check(handle != INVALID_HANDLE_VALUE, "CreateFileW");
  return handle;
}

void Collect(HANDLE from, std::string& into, std::size_t limit, Handle& to_close) {
  std::array<char, 65536> buffer{};
  while (into.size() < limit) {
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(buffer.size(), limit - into.size()));
    if (ReadFile(from, buffer.data(), wanted, &got, nullptr) == 0 || got == 0) break;
    into.append(buffer.data(), got);
  }
  to_close.Close();
}

}  // namespace

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::wstring KeltoPath(bool test_seams) {
  std::array<wchar_t, 32768> own{};
  Check(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())) != 0,
        "GetModuleFileNameW");
  return (std::filesystem::path(own.data()).parent_path() /
          (test_seams ? KELTO_TEST_SEAMS_BINARY_FROM_TEST : KELTO_BINARY_FROM_TEST))
      .lexically_normal()
      .wstring();
}

PROCESS_INFORMATION StartKelto(const std::vector<std::string>& arguments, HANDLE input,
                               HANDLE output, HANDLE error, bool test_seams) {
  const std::wstring program = KeltoPath(test_seams);
  std::wstring command_line = Quoted(program);
  for (const std::string& argument : arguments) command_line += L" " + Quoted(Widen(argument));
  PROCESS_INFORMATION process{};
  Check(Start(program, command_line, input, output, error, process), "CreateProcessW");
  return process;
}

PROCESS_INFORMATION StartKeltoCommandLine(std::wstring command_line, HANDLE input, HANDLE output,
                                          HANDLE error) {
  PROCESS_INFORMATION process{};
  Start(KeltoPath(), command_line, input, output, error, process);
  return process;
}

DWORD WaitForKelto(const PROCESS_INFORMATION& process) {
  const Handle process_handle(process.hProcess);
  const Handle thread_handle(process.hThread);
  Check(WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0, "WaitForSingleObject");
  DWORD exit_code = 0;
  Check(GetExitCodeProcess(process.hProcess, &exit_code) != 0, "GetExitCodeProcess");
  return exit_code;
}

KeltoRun RunKelto(const std::vector<std::string>& arguments, const Streams& streams) {
  Handle in_read;
  Handle in_write;
  Handle out_read;
  Handle out_write;
  Handle err_read;
  Handle err_write;
  if (streams.stdin_path.empty()) {
    MakePipe(in_read, in_write, true);
  } else {
    *in_read.out() = OpenInherited(streams.stdin_path, false);
  }
  if (streams.stdout_path.empty()) {
    MakePipe(out_read, out_write, false);
  } else {
    *out_write.out() = OpenInherited(streams.stdout_path, true);
  }
  MakePipe(err_read, err_write, false);

  const PROCESS_INFORMATION process =
      StartKelto(arguments, in_read.get(), out_write.get(), err_write.get(), streams.test_seams);
  const Handle process_handle(process.hProcess);
  const Handle thread_handle(process.hThread);
  in_read.Close();
  out_write.Close();
  err_write.Close();

  KeltoRun run;
  std::thread writer([&in_write, &streams] {
    std::string_view pending = streams.input;
    while (!pending.empty() && in_write.get() != nullptr) {
      DWORD written = 0;
      const auto count = static_cast<DWORD>(std::min<std::size_t>(pending.size(), 1 << 20));
      if (WriteFile(in_write.get(), pending.data(), count, &written, nullptr) == 0) break;
      pending.remove_prefix(written);
    }
    in_write.Close();
  });
  std::thread out_reader([&out_read, &run, &streams] {
    if (out_read.get() != nullptr) {
      Collect(out_read.get(), run.out, streams.close_stdout_after, out_read);
    }
  });
  Collect(err_read.get(), run.err, std::numeric_limits<std::size_t>::max(), err_read);
  WaitForSingleObject(process.hProcess, INFINITE);
  writer.join();
  out_reader.join();
  DWORD exit_code = 0;
  Check(GetExitCodeProcess(process.hProcess, &exit_code) != 0, "GetExitCodeProcess");
  run.exit_status = static_cast<int>(exit_code);
  return run;
}

KeltoRun RunKelto(const std::vector<std::string>& arguments, const std::string& input) {
  Streams streams;
  streams.input = input;
  return RunKelto(arguments, streams);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(Widen(name).c_str(), value.empty() ? nullptr : Widen(value).c_str());
}

std::filesystem::path KeltoProgram(bool test_seams) { return KeltoPath(test_seams); }

const char* const kTextModeLineBreak = "\r\n";

namespace {

// As FormatMessageW gives it, without line end and final full stop.
std::string SystemText(DWORD code) {
  std::array<wchar_t, 512> text{};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text.data(), static_cast<DWORD>(text.size()), nullptr);
  while (length > 0 && (text.at(length - 1) == L'\r' || text.at(length - 1) == L'\n' ||
                        text.at(length - 1) == L' ' || text.at(length - 1) == L'.')) {
    --length;
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(length), nullptr,
                                       0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(length), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string NotFoundReason() { return SystemText(ERROR_FILE_NOT_FOUND); }
std::string DiskFullReason() { return SystemText(ERROR_DISK_FULL); }

// Under Wine, the drive Z: is the Unix root, and Linux has a full device.
std::string FullDevice() {
  std::string path = "Z:\\dev\\full";
  HANDLE device =
      CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return "";
  CloseHandle(device);
  return path;
}

}  // namespace kelto::test
