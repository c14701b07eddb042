// Processes on Windows: the PowerShell runner against a program of ours in PowerShell's place,
// the program search, and the detached start.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/win32/wide_text.h"
#include "printing/powershell_runner.h"
#include "support/test_env.h"
#include "support/win32_test.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

// Paths as the till's functions take them (UTF-8), and as the C++ library's need them.
std::string utf8(const fs::path& path) {
  // Converts through the wide form so that names outside ASCII, like the é in root_, reach the
  // till's UTF-8 functions unchanged; path_of below is the reverse step.
  return platform::win32::from_wide(path.wstring());
}
fs::path path_of(const std::string& utf8_path) {
  return fs::path(platform::win32::to_wide(utf8_path));
}

// Reads through the same Windows reader the log tests use, handing it the UTF-8 form of the path.
std::optional<std::string> read_file(const fs::path& path) {
  return win32_test::read_file(utf8(path));
}
// Binary mode keeps CR LF and every other byte as given; a text-mode stream on Windows would turn
// each "\n" into "\r\n".
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The fake is expected beside the test program, which SetUp checks; kPathTail is joined below
// root_ to make the PowerShell path that SystemRoot leads to.
constexpr const char* kFakeName = "nuvro_windows_fake_powershell.exe";
constexpr const char* kPathTail = "System32/WindowsPowerShell/v1.0/powershell.exe";

fs::path test_program_folder() {
  // 32768 wide characters is the longest path Windows allows. With a null module the call names
  // the running program and returns its length without the terminator, so resize trims the string
  // to exactly the path.
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path(path).parent_path();
}

fs::path fake_program() {
  return test_program_folder() / kFakeName;
}

// Each part is the text before a NUL, and anything after the last NUL is dropped: "a\0b\0" gives
// {"a", "b"}, while "a\0b" gives only {"a"}.
std::vector<std::string> split_at_nuls(const std::string& all) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (auto nul = all.find('\0'); nul != std::string::npos; nul = all.find('\0', at)) {
    parts.push_back(all.substr(at, nul - at));
    at = nul + 1;
  }
  return parts;
}

// The handles this process holds, found by asking after every value a handle can have in a
// table of this size (handles are multiples of four).
std::vector<std::uintptr_t> open_handles() {
  std::vector<std::uintptr_t> open;
  // Probes 4, 8, … 65532, which is 16383 calls. GetHandleInformation succeeds only for a handle
  // that is open, so comparing two such lists shows whether a handle was left behind.
  for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
    DWORD flags = 0;
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) open.push_back(value);
  }
  return open;
}

// The fake stands where the runner looks first, SystemRoot's PowerShell, and the log goes to a
// folder of the test.
class WindowsRunner : public ::testing::Test {
 protected:
  // Each test gets its own copy of the fake at root_/kPathTail, and its log goes to
  // dir_/local/NUVRO/pos-desktop.log. The switches are unset so that the fake starts with none of
  // them on.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(fake_program())) << utf8(fake_program());
    ASSERT_FALSE(tmp_.path().empty());
    fs::create_directories((root_ / kPathTail).parent_path());
    fs::copy_file(fake_program(), root_ / kPathTail);
    env_.set("SystemRoot", utf8(root_));
    env_.set("LOCALAPPDATA", utf8(dir_ / "local"));
    for (const char* name : {"FAKE_PS_ECHO", "FAKE_PS_STDOUT", "FAKE_PS_STDERR", "FAKE_PS_BIG",
                             "FAKE_PS_TOUCH", "FAKE_PS_DELAY_MS", "FAKE_PS_RC"}) {
      env_.unset(name);
    }
  }

  // The fake is told which files to copy to its output and error streams and which exit code to
  // return. Passing the bytes through files keeps CR LF and spaces exactly as written.
  void will_write(const std::string& out, const std::string& err, const std::string& rc) {
    write_file(dir_ / "out", out);
    write_file(dir_ / "err", err);
    env_.set("FAKE_PS_STDOUT", utf8(dir_ / "out"));
    env_.set("FAKE_PS_STDERR", utf8(dir_ / "err"));
    env_.set("FAKE_PS_RC", rc);
  }

  // A missing log reads as "", so comparing against "" also checks that no line was written.
  std::string log() { return read_file(dir_ / "local/NUVRO/pos-desktop.log").value_or(""); }

  // The log's one line without its time stamp.
  std::string logged_text() {
    const std::string all = log();
    // The line starts with "[digits] ", so "[1700000000] powershell rc=0 stderr=\n" gives
    // "powershell rc=0 stderr=\n". Without a stamp the whole text is returned, so a failing
    // comparison shows it.
    const auto stamp_end = all.find("] ");
    return stamp_end == std::string::npos ? all : all.substr(stamp_end + 2);
  }

  TempDir tmp_;
  // tmp_ is declared first, so it is built before dir_ and root_ read its path.
  fs::path dir_ = path_of(tmp_.path());
  // A space and a letter outside ASCII on the way to the program.
  fs::path root_ = dir_ / path_of("Sys Root \xC3\xA9");
  ScopedEnv env_;
};

// With FAKE_PS_ECHO set, the fake writes back the raw command line it got, then each argument as
// it parsed them, with NULs between them. The first part checks the quoting and the rest check the
// round trip.
TEST_F(WindowsRunner, ChildSeesTheQuotedCommandLineAndEveryArgumentUnchanged) {
  // Spaces, quotes of both kinds, backslash runs before quotes and at the end, a tab, line
  // ends and letters outside ASCII.
  const std::string script =
      "Add-Type -TypeDefinition 'a \"b\" c\r\n  d\\\\'; $x = \"C:\\tmp\\\\\" ;\t"
      "'Bob''s printer' # caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8 \\\\server\\q\\";
  env_.set("FAKE_PS_ECHO", "1");
  auto out = printing::run_powershell(script);
  ASSERT_TRUE(out) << out.error();
  const auto parts = split_at_nuls(*out);
  ASSERT_FALSE(parts.empty());
  const std::string program = printing::powershell_full_path(utf8(root_));
  const auto args = printing::powershell_arguments(script);
  // The program is compared by its full path below root_, so the space and the é in the folder
  // must also survive quoting.
  EXPECT_EQ(parts.front(), common::windows_command_line(program, args));
  EXPECT_EQ(std::vector<std::string>(parts.begin() + 1, parts.end()), args);
  EXPECT_EQ(logged_text(), "powershell rc=0 stderr=\n");
}

TEST_F(WindowsRunner, OutputCodeAndErrorTextReachCallerAndLog) {
  struct Case {
    const char* what;
    std::string out;
    std::string err;
    std::string rc;
    std::string logged;
  };
  // In the second case the blank first line and the trailing line ends are trimmed, the inner CR
  // LF is kept, and the log adds its own "\n". In the third, 3221225477 minus 2^32 gives
  // -1073741819, so the code is logged as a signed 32-bit value.
  const std::vector<Case> cases = {
      {"two CR LF lines and an empty error", "HP LaserJet\r\nEPSON TM-T20\r\n", "", "0",
       "powershell rc=0 stderr=\n"},
      {"error text over lines, trimmed at both ends", "",
       " \r\nGet-Printer : spooler\r\n  at line:1\r\n\r\n", "1",
       "powershell rc=1 stderr=Get-Printer : spooler\r\n  at line:1\n"},
      {"an exit code with the top bit set", "x", "", "3221225477",
       "powershell rc=-1073741819 stderr=\n"},
  };
  for (const auto& c : cases) {
    // Each case removes the log first so that logged_text sees only that run's line.
    fs::remove(dir_ / "local/NUVRO/pos-desktop.log");
    will_write(c.out, c.err, c.rc);
    auto out = printing::run_powershell("Get-Printer");
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    EXPECT_EQ(*out, c.out) << c.what;
    EXPECT_EQ(logged_text(), c.logged) << c.what;
  }
}

TEST_F(WindowsRunner, LargeOutputOnBothPipesDoesNotStall) {
  // At 1 MiB on each pipe, a runner that read one pipe to its end before the other would leave the
  // child blocked on the other pipe, and the call would never return.
  constexpr std::size_t kSize = 1 << 20;
  env_.set("FAKE_PS_BIG", std::to_string(kSize));
  auto out = printing::run_powershell("x");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, std::string(kSize, 'o'));
  // The error text is logged whole, with no length limit.
  EXPECT_EQ(logged_text(), "powershell rc=0 stderr=" + std::string(kSize, 'e') + "\n");
}

TEST_F(WindowsRunner, LaunchFailuresGiveTheirTextAndLogNothing) {
  // The length argument keeps the NUL; a plain literal would end the string at it.
  auto nul = printing::run_powershell(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "nul byte found in provided data");

  // A folder at the full path passes the existence test and then cannot be started.
  fs::remove(root_ / kPathTail);
  // Replacing the program with a folder lets the existence check pass and makes the start itself
  // fail.
  fs::create_directories(root_ / kPathTail);
  auto folder = printing::run_powershell("x");
  ASSERT_FALSE(folder);
  // The error ends in " (os error N)". The 11 skips " (os error ", and stoi stops at the closing
  // parenthesis.
  const auto number_at = folder.error().rfind(" (os error ");
  ASSERT_NE(number_at, std::string::npos) << folder.error();
  const int code = std::stoi(folder.error().substr(number_at + 11));
  EXPECT_NE(code, 0);
  // The whole message must be the system's text for that code, so nothing else is added to it.
  EXPECT_EQ(folder.error(), platform::system_error_text(code));
  // A failed start writes no log line.
  EXPECT_EQ(log(), "");
}

// A relative "Windows" would resolve to cwd/Windows/System32/…, and cwd/powershell.exe is there
// for a search of the current folder. Any planted copy that runs writes planted-ran.
TEST_F(WindowsRunner, ARelativeSystemRootIsNeverTakenFromTheCurrentFolder) {
  // A program at the full path that a relative SystemRoot gives, below the current folder; it
  // leaves a mark when it runs. The search finds the system's PowerShell instead.
  const fs::path cwd = dir_ / "cwd";
  fs::create_directories((cwd / "Windows" / kPathTail).parent_path());
  fs::copy_file(fake_program(), cwd / "Windows" / kPathTail);
  fs::copy_file(fake_program(), cwd / "powershell.exe");
  env_.set("FAKE_PS_TOUCH", utf8(dir_ / "planted-ran"));
  env_.set("SystemRoot", "Windows");
  const fs::path previous = fs::current_path();
  fs::current_path(cwd);
  (void)printing::run_powershell("x");
  // The current folder is restored before the assertion, so the check reads the test's own folder.
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(dir_ / "planted-ran")) << read_file(dir_ / "planted-ran").value_or("");
}

TEST_F(WindowsRunner, RunsKeepNoHandle) {
  will_write("x", "y", "0");
  // The warm-up run comes before the first handle count, so anything the first run opens only once
  // is already in before.
  ASSERT_TRUE(printing::run_powershell("warm-up"));
  const auto before = open_handles();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(printing::run_powershell("x"));
  // A failed launch must also leave no handle behind.
  EXPECT_FALSE(platform::run_process(utf8(dir_ / "missing.exe"),
                                     platform::ProgramLookup::kPathAsGiven, {"missing.exe"}));
  EXPECT_EQ(open_handles(), before);
}

class WindowsProgramSearch : public ::testing::Test {
 protected:
  TempDir tmp_;
  fs::path dir_ = path_of(tmp_.path());
  ScopedEnv env_;
};

std::string windows_folder(UINT (*get)(wchar_t*, UINT)) {
  wchar_t buffer[MAX_PATH];
  // Both system calls return the length without the terminator, which sizes the string.
  const UINT length = get(buffer, MAX_PATH);
  return utf8(fs::path(std::wstring(buffer, length)));
}

TEST_F(WindowsProgramSearch, OwnFolderThenSystemFoldersThenAbsolutePathEntries) {
  // Only absolute entries are kept, in PATH order. The quotes around "C:\b;c" are removed and its
  // semicolon stays inside the entry. Relative, empty, ".", drive-rooted ("\rooted") and
  // drive-relative ("D:…") entries are dropped, and "e:/forward" is kept as written.
  env_.set("PATH",
           "relative\\bin;C:\\a;;\"C:\\b;c\";.;\\\\server\\share;\\rooted;D:drive-relative;"
           "e:/forward");
  const std::vector<std::string> expected = {
      utf8(test_program_folder()),
      windows_folder(::GetSystemDirectoryW),
      windows_folder(::GetWindowsDirectoryW),
      "C:\\a",
      "C:\\b;c",
      "\\\\server\\share",
      "e:/forward",
  };
  EXPECT_EQ(platform::program_search_folders(), expected);
}

TEST_F(WindowsProgramSearch, BareNameIsFoundOnPathButNeverInTheCurrentFolder) {
  const std::string name = "nuvro-search-probe.exe";
  fs::create_directories(dir_ / "cwd");
  fs::create_directories(dir_ / "bin");
  fs::copy_file(fake_program(), dir_ / "cwd" / name);
  const fs::path previous = fs::current_path();
  // The copy sits in the current folder and PATH starts with ".", so both lookups before bin gets
  // its copy must fail.
  fs::current_path(dir_ / "cwd");
  env_.set("PATH", ".;" + utf8(dir_ / "bin"));

  auto missing = platform::find_program(name);
  auto run = platform::run_process(name, platform::ProgramLookup::kSearchFolders, {name});
  fs::copy_file(fake_program(), dir_ / "bin" / name);
  auto found = platform::find_program(name);
  // The folder is restored before the assertions, because a failing ASSERT leaves the test at
  // once.
  fs::current_path(previous);

  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "program not found");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "program not found");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, utf8(dir_ / "bin") + "\\" + name);
}

TEST_F(WindowsProgramSearch, DetachedStartOutlivesTheCallAndKeepsNoHandle) {
  const fs::path touched = dir_ / "started";
  env_.set("FAKE_PS_TOUCH", utf8(touched));
  // The 700 ms delay means the touched file can only appear after the call returns if the start
  // does not wait for the child.
  env_.set("FAKE_PS_DELAY_MS", "700");
  env_.unset("FAKE_PS_ECHO");
  const std::string program = utf8(fake_program());
  // The path with a space and the empty last argument both need quoting, and the touched file
  // holds the command line the child saw.
  const std::vector<std::string> argv = {program, "-File", "C:\\with space\\x.ps1", ""};
  const auto before = open_handles();

  auto started =
      platform::start_detached_process(program, platform::ProgramLookup::kPathAsGiven, argv);
  EXPECT_FALSE(fs::exists(touched));  // the call did not wait for it
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(open_handles(), before);

  // Polls for up to 200 × 50 ms, which is 10 s.
  for (int i = 0; i < 200 && !fs::exists(touched); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read_file(touched).value_or("(not written)"),
            common::windows_command_line(program, {argv.begin() + 1, argv.end()}));
}

TEST_F(WindowsProgramSearch, DetachedChildWritesToOurOwnStandardStreams) {
  write_file(dir_ / "says", "from the watchdog\r\n");
  env_.set("FAKE_PS_STDOUT", utf8(dir_ / "says"));
  env_.set("FAKE_PS_STDERR", utf8(dir_ / "says"));
  env_.set("FAKE_PS_TOUCH", utf8(dir_ / "done"));
  env_.unset("FAKE_PS_DELAY_MS");
  // Our standard output and error go to a file of the test while the child starts.
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  const HANDLE streams = ::CreateFileW((dir_ / "streams").wstring().c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(streams, INVALID_HANDLE_VALUE);
  const HANDLE our_out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE our_err = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, streams);
  ::SetStdHandle(STD_ERROR_HANDLE, streams);
  const std::string program = utf8(fake_program());
  auto started =
      platform::start_detached_process(program, platform::ProgramLookup::kPathAsGiven, {program});
  ::SetStdHandle(STD_OUTPUT_HANDLE, our_out);
  ::SetStdHandle(STD_ERROR_HANDLE, our_err);
  ::CloseHandle(streams);
  ASSERT_TRUE(started) << started.error();

  for (int i = 0; i < 200 && !fs::exists(dir_ / "done"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The text appears twice because both of the fake's streams copy "says" into the same file.
  EXPECT_EQ(read_file(dir_ / "streams").value_or(""), "from the watchdog\r\nfrom the watchdog\r\n");
}

// A handle that some part of the till made inheritable reaches no child, whichever way it
// starts: only the standard streams are handed down.
TEST_F(WindowsProgramSearch, ChildrenInheritOnlyTheirStandardStreams) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  // The write end's number is passed to the fake through FAKE_PS_WRITE_TO. leaked peeks at how
  // many bytes are waiting without reading them, so zero means no child wrote there.
  env_.set("FAKE_PS_WRITE_TO", std::to_string(reinterpret_cast<std::uintptr_t>(write_end)));
  env_.set("FAKE_PS_TOUCH", utf8(dir_ / "done"));
  env_.unset("FAKE_PS_DELAY_MS");
  const std::string program = utf8(fake_program());
  const auto leaked = [&] {
    DWORD available = 0;
    ::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
    return available;
  };

  const auto ran = platform::run_process(program, platform::ProgramLookup::kPathAsGiven, {program});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(leaked(), 0u) << "run_process";

  const auto started =
      platform::start_detached_process(program, platform::ProgramLookup::kPathAsGiven, {program});
  ASSERT_TRUE(started) << started.error();
  // The check waits for done, so a detached child has had its chance to write before the pipe is
  // peeked.
  for (int i = 0; i < 200 && !fs::exists(dir_ / "done"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(dir_ / "done"));
  EXPECT_EQ(leaked(), 0u) << "start_detached_process";
  ::CloseHandle(read_end);
  ::CloseHandle(write_end);
}

TEST_F(WindowsProgramSearch, TheDetachedStartNamesTheProcessItStarted) {
  env_.set("FAKE_PS_TOUCH", utf8(dir_ / "done"));
  env_.set("FAKE_PS_DELAY_MS", "1000");
  const std::string program = utf8(fake_program());
  auto started =
      platform::start_detached_process(program, platform::ProgramLookup::kPathAsGiven, {program});
  ASSERT_TRUE(started) << started.error();
  // A start time one greater is not "still running", so a process id that is reused later cannot
  // be taken for the child.
  EXPECT_EQ(platform::running_process(started->id), *started);
  EXPECT_FALSE(platform::still_running({started->id, started->started + 1}));
  const auto self = platform::running_process(platform::current_process_id());
  ASSERT_TRUE(self);
  EXPECT_TRUE(platform::still_running(*self));
  // Waits up to 5 s for the child, which ends after its 1000 ms delay.
  for (int i = 0; i < 100 && platform::still_running(*started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(platform::still_running(*started)) << "it has ended";
}

TEST_F(WindowsProgramSearch, LaunchesTheSystemCannotCarryAreRefusedBeforeAnyStart) {
  const std::string program = utf8(fake_program());
  struct Case {
    const char* what;
    std::string program;
    platform::ProgramLookup lookup;
    std::vector<std::string> argv;
    std::string_view error;
  };
  // The quote case puts the quote in argv[0], not in the program path, which is the fake itself.
  const std::vector<Case> cases = {
      {"a NUL in an argument",
       program,
       platform::ProgramLookup::kPathAsGiven,
       {program, std::string("a\0b", 3)},
       platform::kNulInLaunchText},
      {"a double quote in the program's own name",
       program,
       platform::ProgramLookup::kPathAsGiven,
       {"power\"shell"},
       platform::kQuoteInProgramNameText},
      {"a bare name no folder holds",
       "nuvro-no-such-program.exe",
       platform::ProgramLookup::kSearchFolders,
       {"nuvro-no-such-program.exe"},
       platform::kProgramNotFoundText},
  };
  env_.set("FAKE_PS_TOUCH", utf8(dir_ / "started"));
  for (const auto& c : cases) {
    auto ran = platform::run_process(c.program, c.lookup, c.argv);
    ASSERT_FALSE(ran) << c.what;
    EXPECT_EQ(ran.error(), c.error) << c.what;
    auto started = platform::start_detached_process(c.program, c.lookup, c.argv);
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error(), c.error) << c.what;
  }
  // Leaves time for any child that was started wrongly to write its mark before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(dir_ / "started"));
}

}  // namespace
