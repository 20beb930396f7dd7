// The filter's cases of its own on Windows: file names beyond the ANSI code
// page, messages in UTF-8 on a redirected standard error and in UTF-16 on a
// console, files that change while they are mapped, and the end of the
// address space.

#include <windows.h>
#include <winioctl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "filter_fixture.h"
#include "kelto_text.h"
#include "run_kelto.h"
#include "run_kelto_win32.h"

namespace kelto::test {
namespace {

using ::testing::IsEmpty;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// An environment variable of this process, and so of the kelto it starts,
// while the object lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name_, value.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

// Greek, Cyrillic and German, in UTF-8: letters a console shows one per cell.
const std::string kName =
    "\xce\x9a\xce\xb5\xce\xbb\xcf\x84\xcf\x8e-\xd0\xa2\xd0\xb5\xd0\xba\xd1\x81\xd1\x82-"
    "Gr\xc3\xbc\xc3\x9f"
    "e.txt";

TEST_F(FilterTest, FileNamesInAnyScriptArrive) {
  // With Japanese as well.
  const std::string name = "\xe6\x97\xa5\xe6\x9c\xac-" + kName;
  const std::filesystem::path path = directory_ / std::filesystem::u8path(name);
  std::ofstream(path, std::ios::binary) << "a#b\r\nc";
  const std::string utf8_path = (directory_ / "").string() + name;

  const KeltoRun encoded = RunKelto({utf8_path}, "");
  EXPECT_EQ(encoded.exit_status, 0) << encoded.err;
  EXPECT_EQ(encoded.out, "a\\#b#c\n");

  std::ofstream(path, std::ios::binary) << "x\\#";
  const KeltoRun refused = RunKelto({utf8_path}, "");
  EXPECT_EQ(refused.exit_status, kRefused);
  EXPECT_THAT(refused.out, IsEmpty());
  EXPECT_EQ(refused.err, "kelto: " + utf8_path +
                             ": Text abgelehnt: enthält schon die maskierte Markierung „\\#“ bei "
                             "Byte-Offset 1\n");
}

std::string FileContent(const std::string& path) {
  const std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// A screen buffer of a console of this test's own. kelto runs with its
// standard output and error there, and the text is read back from the
// buffer's cells, as the console shows it.
class ConsoleOutput {
 public:
  ConsoleOutput() {
    // Started without one (under Wine: one without a screen), the test
    // makes a console of its own.
    const Handle probe(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
    if (probe.get() == INVALID_HANDLE_VALUE) {
      FreeConsole();
      AllocConsole();
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    buffer_.reset(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr));
    if (buffer_.get() == INVALID_HANDLE_VALUE) buffer_.reset();
    // Wider than every line, so that none wraps.
    if (buffer_) SetConsoleScreenBufferSize(buffer_.get(), COORD{kWidth, kHeight});
  }

  bool Ready() const { return buffer_ != nullptr; }

  // Runs kelto with standard input from NUL and returns its exit status.
  int Run(const std::vector<std::string>& arguments) const {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr));
    return static_cast<int>(
        WaitForKelto(StartKelto(arguments, input.get(), buffer_.get(), buffer_.get())));
  }

  // The same with a command line of UTF-16 as it is (any name, a lone
  // surrogate included).
  int RunCommandLine(std::wstring command_line) const {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr));
    const PROCESS_INFORMATION process =
        StartKeltoCommandLine(std::move(command_line), input.get(), buffer_.get(), buffer_.get());
    if (process.hProcess == nullptr) return -1;
    return static_cast<int>(WaitForKelto(process));
  }

  // What the buffer shows, one line per row, up to the cursor.
  std::wstring Text() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(buffer_.get(), &info);
    std::wstring text;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
      std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD read = 0;
      ReadConsoleOutputCharacterW(buffer_.get(), cells.data(), static_cast<DWORD>(cells.size()),
                                  COORD{0, row}, &read);
      cells.resize(read);
      cells.erase(cells.find_last_not_of(L' ') + 1);
      text += cells;
      if (row < info.dwCursorPosition.Y) text += L'\n';
    }
    return text;
  }

 private:
  static constexpr SHORT kWidth = 200;
  static constexpr SHORT kHeight = 300;
  Handle buffer_;
};

// A lone surrogate is valid in an NTFS name: the name arrives exactly. The
// console shows it in a message as it is; a file system that cannot hold
// such a name (Wine's, on Linux) still shows the name given. A message to a
// redirected standard error (UTF-8) has U+FFFD in its place.
TEST_F(FilterTest, FileNamesArriveExactly) {
  const std::wstring directory = directory_.wstring() + L"\\";
  for (const std::wstring& name : {std::wstring(L"a\xD800z.txt"), std::wstring(L"\xDC00.txt"),
                                   std::wstring(L"b\xD83D\xDE00.txt")}) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(name.begin(), name.end())));
    const std::wstring path = directory + name;
    std::wstring missing = directory;
    missing += L"fehlt-";
    missing += name;
    const ConsoleOutput console;
    ASSERT_TRUE(console.Ready()) << "no console, error " << GetLastError();
    EXPECT_EQ(console.RunCommandLine(L"kelto \"" + missing + L"\""), kIoFailure);
    std::wstring expected = L"kelto: ";
    expected += missing;
    expected += L": kann nicht ge\u00F6ffnet werden: ";
    EXPECT_THAT(console.Text(), ::testing::StartsWith(expected));
    {
      const Handle file(
          CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
      if (file.get() == INVALID_HANDLE_VALUE) continue;  // not on this file system
      DWORD written = 0;
      WriteFile(file.get(), "a#b\\\n", 5, &written, nullptr);
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::wstring err_path = directory + L"err";
    {
      const Handle error(CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                     CREATE_ALWAYS, 0, nullptr));
      const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr));
      std::wstring command_line = L"kelto \"" + path + L"\"";
      const PROCESS_INFORMATION process =
          StartKeltoCommandLine(std::move(command_line), input.get(), error.get(), error.get());
      ASSERT_NE(process.hProcess, nullptr);
      // Found and read: refused at the backslash before the line break.
      EXPECT_EQ(WaitForKelto(process), static_cast<DWORD>(kRefused));
    }
    const std::string err = FileContent(std::filesystem::path(err_path).string());
    EXPECT_THAT(err, ::testing::HasSubstr(": Text abgelehnt: enthält einen Backslash direkt vor "
                                          "einem Zeilenumbruch bei Byte-Offset 3\n"));
    const bool lone = name.find(L'\xD83D') == std::wstring::npos;
    EXPECT_EQ(err.find("\xef\xbf\xbd") != std::string::npos, lone) << err;
  }
}

// "/?" asks for the help, as of Windows' own commands; after "--" it is a
// file name.
TEST(FilterUsage, SlashQuestionMarkIsHelp) {
  const KeltoRun help = RunKelto({"/?"}, "");
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out, RunKelto({"--help"}, "").out);
  const KeltoRun file_named_so = RunKelto({"--", "/?"}, "");
  EXPECT_EQ(file_named_so.exit_status, kIoFailure);
}

TEST_F(FilterTest, MessagesToAConsoleArriveAsTheyAre) {
  const std::string refused_path = (directory_ / "").string() + kName;
  std::ofstream(std::filesystem::u8path(refused_path), std::ios::binary) << "x\\\ny";
  const std::string missing_path = (directory_ / "").string() + "fehlt-" + kName;
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string expected;  // UTF-8
  };
  const std::vector<Case> cases = {
      {{refused_path},
       kRefused,
       "kelto: " + refused_path +
           ": Text abgelehnt: enthält einen Backslash direkt vor einem Zeilenumbruch bei "
           "Byte-Offset 1\n"},
      {{"-d", missing_path},
       kIoFailure,
       "kelto: " + missing_path + ": kann nicht geöffnet werden: " + NotFoundReason() + "\n"},
      {{"--bogus"},
       kWrongUsage,
       "kelto: unbekannte Option „--bogus“\nAufruf: kelto [-d|--decode] [--exact] [DATEI]\n"
       "Mehr dazu: kelto --help\n"},
      // Standard output as well: the same text as through a pipe.
      {{"--help"}, 0, RunKelto({"--help"}, "").out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ConsoleOutput console;
    ASSERT_TRUE(console.Ready()) << "no console, error " << GetLastError();
    EXPECT_EQ(console.Run(c.arguments), c.exit_status);
    EXPECT_EQ(console.Text(), Widen(c.expected));
  }
}

// Runs kelto with its test seam: it stops between its refusal check and the
// conversion, change() runs, and kelto goes on.
KeltoRun RunWithChangeAfterCheck(const std::vector<std::string>& arguments,
                                 const std::function<void()>& change) {
  static int runs = 0;
  const std::wstring name =
      L"kelto-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++runs);
  const Handle stopped(CreateEventW(nullptr, FALSE, FALSE, (name + L".stopped").c_str()));
  const Handle go(CreateEventW(nullptr, FALSE, FALSE, (name + L".go").c_str()));
  const ScopedEnvironment seam(L"KELTO_TEST_STOP_AFTER_CHECK", name);
  bool stopped_in_time = false;
  std::thread changer([&] {
    stopped_in_time = WaitForSingleObject(stopped.get(), 60'000) == WAIT_OBJECT_0;
    if (stopped_in_time) change();
    SetEvent(go.get());
  });
  Streams streams;
  streams.test_seams = true;
  KeltoRun run = RunKelto(arguments, streams);
  changer.join();
  EXPECT_TRUE(stopped_in_time) << "kelto did not stop after the check";
  return run;
}

// Wine's own export, present only under Wine.
using UnixFileName = char*(CDECL*)(LPCWSTR);
UnixFileName WineUnixFileName() {
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  // Through the type that stands for any function.
  return reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(found));
}

// Windows refuses to shorten a mapped file (ERROR_USER_MAPPED_FILE); under
// Wine a Linux program can, and the pages behind the new end fault in kelto.
bool ShortenByLinux(const std::string& path, std::size_t size) {
  UnixFileName unix_file_name = WineUnixFileName();
  if (unix_file_name == nullptr) return false;
  const std::wstring windows_path = Widen(path);
  char* const unix_path = unix_file_name(windows_path.c_str());
  if (unix_path == nullptr) return false;
  std::wstring command_line =
      L"/usr/bin/truncate -s " + std::to_wstring(size) + L" \"" + Widen(unix_path) + L"\"";
  HeapFree(GetProcessHeap(), 0, unix_path);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process) == 0) {
    return false;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // Wine does not follow a Linux process to its end: wait for its effect.
  for (int wait = 0; wait < 1000; ++wait) {
    if (std::filesystem::file_size(std::filesystem::u8path(path)) == size) return true;
    Sleep(10);
  }
  return false;
}

void WriteAt(const std::string& path, std::size_t offset, std::string_view bytes) {
  const Handle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  DWORD written = 0;
  EXPECT_NE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at),
            0);
  EXPECT_EQ(written, bytes.size());
}

// Back to a time long past, so that a write afterwards moves it.
void MakeOld(const std::string& path) {
  const Handle file(CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  const FILETIME old{0, 0x01BF0000};  // 1999
  EXPECT_NE(SetFileTime(file.get(), nullptr, &old, &old), 0);
}

// Never a crash, never status 0; what was written before the change is a
// correct beginning.
TEST_F(FilterTest, FileThatChangesBetweenCheckAndConversionIsAnError) {
  const std::string text = RandomAcceptedText(8U << 20, LineBreaks::Unix, 3);
  constexpr std::size_t kChangedAt = (5U << 20) + 3;
  // Inside the last page: no page is lost, the rest of it reads as zeros.
  const std::size_t in_last_page = text.size() - 100;
  const std::string rewritten(1U << 20, 'y');
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::size_t shortened_to;  // or the size: `written` goes at `at`
    std::string_view written;
    std::size_t at;
    std::size_t kept;  // bytes of the file that are still the same afterwards
  };
  const std::vector<Case> cases = {
      {"shortened, encode", {}, kChangedAt, {}, 0, kChangedAt},
      {"shortened, decode", {"-d"}, kChangedAt, {}, 0, kChangedAt},
      {"shortened to nothing", {}, 0, {}, 0, 0},
      {"shortened inside its last page", {}, in_last_page, {}, 0, in_last_page},
      {"refused pair written", {}, text.size(), "\\\n", kChangedAt, kChangedAt},
      {"rewritten at the same size, encode", {}, text.size(), rewritten, kChangedAt, kChangedAt},
      {"rewritten at the same size, decode",
       {"-d", "--exact"},
       text.size(),
       rewritten,
       kChangedAt,
       kChangedAt},
      {"grown, encode", {}, text.size(), rewritten, text.size(), text.size()},
      {"grown, decode", {"-d"}, text.size(), rewritten, text.size(), text.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool shortens = c.shortened_to < text.size();
    if (shortens && WineUnixFileName() == nullptr) continue;  // Windows itself
    const std::string path = WriteTempFile("changing", text);
    MakeOld(path);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(path);
    const KeltoRun run = RunWithChangeAfterCheck(arguments, [&] {
      if (shortens) {
        EXPECT_TRUE(ShortenByLinux(path, c.shortened_to));
      } else {
        WriteAt(path, c.at, c.written);
      }
    });
    EXPECT_EQ(run.exit_status, kIoFailure);
    EXPECT_EQ(run.err,
              "kelto: " + path + ": hat sich beim Lesen geändert, die Ausgabe ist unvollständig\n");
    const std::string_view kept = std::string_view(text).substr(0, c.kept);
    const LineBreaks breaks = c.options.empty() ? LineBreaks::Unix : LineBreaks::CrLf;
    const std::string expected_start =
        c.options.empty() ? Encoded(kept, breaks) : Decoded(kept, breaks);
    const std::size_t common = std::min(run.out.size(), expected_start.size());
    EXPECT_TRUE(std::string_view(run.out).substr(0, common) ==
                std::string_view(expected_start).substr(0, common))
        << "the output does not begin correctly";
    if (c.options.empty()) {
      EXPECT_FALSE(run.out.ends_with('\n')) << "the output looks complete";
    }
  }
}

// Writing into the file that is read would destroy it: refused before
// anything is written, through a file name and through standard input.
TEST_F(FilterTest, InputThatIsTheOutputIsRefused) {
  const std::string text = RandomAcceptedText(3'000'000, LineBreaks::Unix, 8);
  for (const bool standard_input : {false, true}) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-d"}}) {
      SCOPED_TRACE(::testing::PrintToString(options) + (standard_input ? ", standard input" : ""));
      const std::string path = WriteTempFile("in", text);
      SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      // As "1<>" opens it: for writing, not shortened.
      const Handle output(CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                      0, nullptr));
      const Handle input(CreateFileW(Widen(standard_input ? path : "NUL").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                     nullptr));
      const std::string err_path = (directory_ / "err").string();
      const Handle error(CreateFileW(Widen(err_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                     &inherit, CREATE_ALWAYS, 0, nullptr));
      std::vector<std::string> arguments = options;
      if (!standard_input) arguments.push_back(path);
      EXPECT_EQ(WaitForKelto(StartKelto(arguments, input.get(), output.get(), error.get())),
                static_cast<DWORD>(kIoFailure));
      EXPECT_TRUE(FileContent(path) == text) << "the input changed";
      EXPECT_EQ(FileContent(err_path),
                "kelto: " + (standard_input ? std::string("Standardeingabe") : path) +
                    ": Eingabedatei ist auch die Ausgabedatei\n");
    }
  }
}

// A text from a pipe is held whole before it is encoded; the test seam caps
// the address space that kelto may take for it.
TEST(FilterMemory, EncodingMoreThanTheAddressSpaceHoldsIsAnError) {
  const ScopedEnvironment limit(L"KELTO_TEST_RESERVE_LIMIT", std::to_wstring(16U << 20));
  const std::string fits = RandomAcceptedText(12U << 20, LineBreaks::Unix, 4);
  const auto with_seams = [](const std::string& input) {
    Streams streams = FromPipe(input);
    streams.test_seams = true;
    return streams;
  };
  const KeltoRun encoded = RunKelto({}, with_seams(fits));
  EXPECT_EQ(encoded.exit_status, 0) << encoded.err;
  EXPECT_TRUE(encoded.out == AsLine(Encoded(fits, LineBreaks::Unix)));

  const std::string too_large(20U << 20, 'a');
  const KeltoRun refused = RunKelto({}, with_seams(too_large));
  EXPECT_EQ(refused.exit_status, kIoFailure);
  EXPECT_THAT(refused.out, IsEmpty());
  EXPECT_EQ(refused.err, "kelto: nicht genug Arbeitsspeicher für die Umwandlung\n");

  // Decoding streams, in memory that does not grow with the input.
  const KeltoRun decoded = RunKelto({"-d"}, with_seams(too_large));
  EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
  EXPECT_TRUE(decoded.out == too_large);
}

// A file larger than the address space is mapped a window at a time: read
// to its end, with offsets beyond 32 bits. The file is sparse, its zeros take
// no disk; only the refusal check reads it all, so the test stays short.
TEST_F(FilterTest, FilesLargerThanTheAddressSpaceAreRead) {
  const std::uint64_t size = (std::uint64_t{4} << 30) + 5;
  const std::string path = (directory_ / "large").string();
  {
    const Handle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
    DWORD sparse = 0;
    DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &sparse, nullptr);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size - 2);
    ASSERT_NE(SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN), 0);
    DWORD written = 0;
    ASSERT_NE(WriteFile(file.get(), "\\#", 2, &written, nullptr), 0);
  }
  const KeltoRun run = RunKelto({path}, "");
  EXPECT_EQ(run.exit_status, kRefused);
  EXPECT_THAT(run.out, IsEmpty());
  EXPECT_EQ(run.err, "kelto: " + path +
                         ": Text abgelehnt: enthält schon die maskierte Markierung „\\#“ bei "
                         "Byte-Offset " +
                         std::to_string(size - 2) + "\n");
}

}  // namespace
}  // namespace kelto::test
