// Our stand-in's watchdog for real: a test "application" that ends on its own, a test
// "installer" that puts a test release in place, and the rollback when that release does not
// stay up. Each case waits out the watchdog's 30 seconds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unit/support/small_disk.h"
#include "unit/support/test_env.h"
#include "update/watchdog_script.h"

extern char** environ;

namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// `padding` zero bytes before the trailer make a larger program that runs the same.
std::string fixture_copy(const std::string& path, const std::string& trailer,
                         std::size_t padding = 0) {
  std::filesystem::copy_file(NUVRO_WATCHDOG_FIXTURE, path,
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(path, std::ios::binary | std::ios::app)
      << std::string(padding, '\0') << "\nFIXTURE\t" << trailer << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The pids that "<label> start <pid>" lines name.
std::vector<pid_t> started_pids(const std::vector<std::string>& log) {
  std::vector<pid_t> pids;
  for (const auto& line : log) {
    const auto at = line.find(" start ");
    if (at != std::string::npos) pids.push_back(std::stoi(line.substr(at + 7)));
  }
  return pids;
}

bool runs(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

class StandinWatchdog : public testing::Test {
 protected:
  StandinWatchdog() {
    // What the watchdog inherits from the till beyond its standard streams; none of it may reach
    // what the watchdog starts.
    leaked_ = ::open("/dev/null", O_RDONLY);
    env_.set("WATCHDOG_FIXTURE_LOG", log_path_);
    std::filesystem::create_directories(folder_);
    // A name of this test's own: the watchdog waits for any process of that name.
    exe_ = folder_ + "/till-" + std::to_string(::getpid()) + ".exe";
    write_file(script_, std::string(update::watchdog_script()));
  }
  ~StandinWatchdog() override {
    if (leaked_ >= 0) ::close(leaked_);
    for (pid_t pid : started_pids(log())) ::kill(pid, SIGKILL);
    if (old_app_ > 0) {
      ::kill(old_app_, SIGKILL);
      ::waitpid(old_app_, nullptr, 0);
    }
  }

  std::vector<std::string> log() const { return lines_of(read_file(log_path_).value_or("")); }

  // The till that is still running when the watchdog starts, and ends a little later.
  void start_old_app(int seconds, const std::string& kind = "app") {
    fixture_copy(exe_, kind + "\told\t" + std::to_string(seconds));
    std::vector<char*> argv = {exe_.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&old_app_, exe_.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 100 && log().empty(); ++i) ::usleep(20000);
    // From here on what starts lists its descriptors.
    env_.set("WATCHDOG_FIXTURE_FDS", fds_path_);
  }

  // Another program of the till's name, in a folder of its own, that runs `seconds`.
  std::string another_instance(int seconds) {
    std::filesystem::create_directories(temp_ / "elsewhere");
    return fixture_copy(temp_ / ("elsewhere/" + std::filesystem::path(exe_).filename().string()),
                        "app\tother\t" + std::to_string(seconds));
  }

  bool wait_for_log_line(const std::string& start) const {
    for (int i = 0; i < 250; ++i) {
      for (const auto& line : log()) {
        if (line.starts_with(start)) return true;
      }
      ::usleep(20000);
    }
    return false;
  }

  std::vector<std::string> descriptor_lines() const {
    return lines_of(read_file(fds_path_).value_or(""));
  }

  // Its exit code. Its standard error goes to a file: what it starts inherits the streams, as
  // the till's are inherited, and a pipe would stay open as long as they run.
  int run_watchdog() {
    std::vector<std::string> args = {"powershell.exe"};
    for (auto& arg : update::watchdog_arguments(script_, installer_, exe_, rollback_)) {
      args.push_back(arg);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, NUVRO_STANDIN_POWERSHELL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::string standard_error() const { return read_file(stderr_path_).value_or(""); }

  // The fixture log's lines, in order, each starting as `expected` says.
  void expect_log_lines(const std::vector<std::string>& lines,
                        const std::vector<std::string>& expected) const {
    ASSERT_EQ(lines.size(), expected.size()) << read_file(log_path_).value_or("");
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];
    }
  }

  ScopedEnv env_;
  TempDir temp_;
  std::string log_path_ = temp_ / "fixture.log";
  std::string stderr_path_ = temp_ / "watchdog.stderr";
  std::string folder_ = temp_ / "folder with spaces";  // paths reach it as single parameters
  std::string exe_;
  std::string script_ = folder_ + "/update-watchdog.ps1";
  std::string installer_ = folder_ + "/nuvro-pos-update.exe";
  std::string rollback_ = folder_ + "/nuvro-pos-previous.exe";
  std::string release_ = folder_ + "/release";
  std::string fds_path_ = temp_ / "fds";
  pid_t old_app_ = -1;
  int leaked_ = -1;
};

TEST_F(StandinWatchdog, InstallsAfterTheAppEndedAndKeepsAReleaseThatStaysUp) {
  fixture_copy(release_, "app\tnew\t90");
  fixture_copy(installer_, "installer\t" + release_ + "\t" + exe_);
  std::filesystem::permissions(
      installer_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  fixture_copy(rollback_, "app\tprevious\t90");
  start_old_app(2);

  EXPECT_EQ(run_watchdog(), 0);
  EXPECT_EQ(standard_error(), "");
  const auto lines = log();
  ASSERT_NO_FATAL_FAILURE(
      expect_log_lines(lines, {"old start", "old end", "installer /S", "new start"}));
  EXPECT_EQ(read_file(exe_), read_file(release_)) << "the release stands at the executable's path";
  const auto pids = started_pids(lines);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(runs(pids[1])) << "the new release still runs after the watchdog ended";
  EXPECT_EQ(descriptor_lines(), (std::vector<std::string>{"installer fds 0 1 2", "app fds 0 1 2"}))
      << "only the standard streams reach the installer and the release";
}

// An installer that leaves a till running (or a till that another watchdog started): the
// watchdog starts no second one and ends at once.
TEST_F(StandinWatchdog, StartsNoSecondInstanceOfTheProgram) {
  fixture_copy(release_, "app\tnew\t90");
  fixture_copy(installer_, "installer\t" + release_ + "\t" + exe_ + "\t" + another_instance(90));
  fixture_copy(rollback_, "app\tprevious\t90");
  start_old_app(1);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_watchdog(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_TRUE(wait_for_log_line("other start"));
  ASSERT_NO_FATAL_FAILURE(
      expect_log_lines(log(), {"old start", "old end", "installer /S", "other start"}));
  EXPECT_EQ(read_file(exe_), read_file(release_));
  EXPECT_EQ(descriptor_lines().front(), "installer fds 0 1 2");
}

// The release ended, but a program of its name runs: nothing is copied over it or started.
TEST_F(StandinWatchdog, PutsNothingBackWhileAnotherInstanceRuns) {
  fixture_copy(release_, "app\tnew\t1");
  fixture_copy(installer_, "installer\t" + release_ + "\t" + exe_);
  fixture_copy(rollback_, "app\tprevious\t90");
  const std::string other = another_instance(90);
  start_old_app(1);
  pid_t other_pid = -1;
  std::thread starter([&] {
    if (!wait_for_log_line("new end")) return;
    std::vector<char*> argv = {const_cast<char*>(other.c_str()), nullptr};
    ::posix_spawn(&other_pid, other.c_str(), nullptr, nullptr, argv.data(), environ);
  });

  EXPECT_EQ(run_watchdog(), 1);
  starter.join();
  ASSERT_GT(other_pid, 0);
  ASSERT_NO_FATAL_FAILURE(expect_log_lines(
      log(), {"old start", "old end", "installer /S", "new start", "new end", "other start"}));
  EXPECT_EQ(read_file(exe_), read_file(release_)) << "the copy was not put back";
  ::kill(other_pid, SIGKILL);
  ::waitpid(other_pid, nullptr, 0);
}

// A till whose main thread has ended is listed as a zombie while its other threads end, and
// still holds its executable: an installer started then would find the file busy.
TEST_F(StandinWatchdog, WaitsForTheLastThreadOfAnAppWhoseMainThreadEnded) {
  fixture_copy(release_, "app\tnew\t90");
  fixture_copy(installer_, "installer\t" + release_ + "\t" + exe_);
  fixture_copy(rollback_, "app\tprevious\t90");
  start_old_app(2, "app-thread");

  EXPECT_EQ(run_watchdog(), 0);
  const auto lines = log();
  ASSERT_NO_FATAL_FAILURE(
      expect_log_lines(lines, {"old start", "old end", "installer /S", "new start"}));
  EXPECT_EQ(read_file(exe_), read_file(release_)) << "the release stands at the executable's path";
}

TEST_F(StandinWatchdog, RollsBackAReleaseThatEndsWithinThirtySeconds) {
  fixture_copy(release_, "app\tnew\t1");
  fixture_copy(installer_, "installer\t" + release_ + "\t" + exe_);
  fixture_copy(rollback_, "app\tprevious\t90");
  start_old_app(1);

  EXPECT_EQ(run_watchdog(), 1);
  for (int i = 0; i < 100 && log().size() < 6; ++i) ::usleep(20000);
  const auto lines = log();
  ASSERT_NO_FATAL_FAILURE(expect_log_lines(
      lines, {"old start", "old end", "installer /S", "new start", "new end", "previous start"}));
  EXPECT_EQ(read_file(exe_), read_file(rollback_)) << "the copy is back at the executable's path";
  EXPECT_TRUE(runs(started_pids(lines).back())) << "the previous version runs again";
}

// The copy is put back beside the release and renamed over it only when whole: on a disk too
// full for it the release stays whole at the executable's path and is started again, as the
// script starts $Exe whatever became of its copy.
TEST_F(StandinWatchdog, ARollbackThatDoesNotFitLeavesTheReleaseWhole) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kPadding = 1024 * 1024;
  const std::size_t program = std::filesystem::file_size(NUVRO_WATCHDOG_FIXTURE) + kPage;
  // Room for the script and the four programs, and for half the copy beside them.
  test_support::SmallDisk disk(folder_,
                               16 * kPage + 4 * program + kPadding + (program + kPadding) / 2);
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  write_file(script_, std::string(update::watchdog_script()));
  fixture_copy(release_, "app\tnew\t1");
  fixture_copy(installer_, "installer\t" + release_ + "\t" + exe_);
  fixture_copy(rollback_, "app\tprevious\t90", kPadding);
  start_old_app(1);

  EXPECT_EQ(run_watchdog(), 1);
  for (int i = 0; i < 100 && log().size() < 6; ++i) ::usleep(20000);
  ASSERT_NO_FATAL_FAILURE(expect_log_lines(
      log(), {"old start", "old end", "installer /S", "new start", "new end", "new start"}));
  EXPECT_TRUE(read_file(exe_) == read_file(release_))
      << "the program at the executable's path is no longer the whole release";
  const auto entries = std::distance(std::filesystem::directory_iterator(folder_),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 5) << "the script, the installer, the release, the program and its copy";
}

TEST_F(StandinWatchdog, AScriptFileThatIsNotTheWatchdogRunsNothing) {
  fixture_copy(installer_, "installer\t" + release_ + "\t" + exe_);
  fixture_copy(exe_, "app\tnew\t90");
  const std::string original = read_file(exe_).value();
  std::string script(update::watchdog_script());
  script.back() = ' ';
  write_file(script_, script);

  EXPECT_EQ(run_watchdog(), 1);
  EXPECT_EQ(standard_error(),
            "powershell.exe (NUVRO stand-in): the script file is not the till's watchdog script; "
            "nothing was run.\r\n");
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(read_file(exe_), original);
}

}  // namespace
