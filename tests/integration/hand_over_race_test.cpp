// Two tills of one user that hand over at the same moment, as two processes do: each stages,
// starts our stand-in's watchdog and records it in the one staging folder they share.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "unit/support/headless_app.h"
#include "unit/support/test_env.h"
#include "update/watchdog.h"
#include "update/watchdog_script.h"

namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;

// The processes that run `program`. Each waits for a till of this test program's name, so
// none of them goes on to install while the test runs.
std::vector<pid_t> processes_of(const std::filesystem::path& program) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == program) {
      pids.push_back(std::stoi(name));
    }
  }
  return pids;
}

TEST(HandOverRace, OfTwoTillsReleasedAtOnceOneHandsOverAndTheOtherIsRefused) {
  TempDir temp;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", temp / "data");
  std::filesystem::create_directories(temp / "bin");
  const std::filesystem::path watchdog = temp / "bin/powershell.exe";
  std::filesystem::copy_file(NUVRO_STANDIN_POWERSHELL, watchdog);
  env.set("PATH", temp / "bin");
  struct KillWatchdogs {
    std::filesystem::path program;
    ~KillWatchdogs() {
      for (const pid_t pid : processes_of(program)) ::kill(pid, SIGKILL);
    }
  } kill_watchdogs{watchdog};

  // An installer large enough that staging it takes a while.
  const std::string installer(8 << 20, 'x');
  const std::span<const std::uint8_t> installer_bytes(
      reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size());
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> tills;
  for (int till = 0; till < 2; ++till) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      int code = 0;
      {
        testing_support::HeadlessApp app;
        char byte = 0;
        // Both are released by the end of the pipe.
        if (::write(ready[1], "r", 1) != 1 || ::read(go[0], &byte, 1) != 0) ::_exit(2);
        const auto launched = update::launch_update_watchdog(app.app().handle(), installer_bytes,
                                                             update::watchdog_script());
        test_support::write_file(temp / ("answer-" + std::to_string(till)),
                                 launched ? "ok" : launched.error());
      }
      ::_exit(code);
    }
    tills.push_back(pid);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte = 0;
  for (int till = 0; till < 2; ++till) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const auto released = std::chrono::steady_clock::now();
  ::close(go[1]);
  for (const pid_t pid : tills) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto took = std::chrono::steady_clock::now() - released;
  ::close(ready[0]);

  std::vector<std::string> answers;
  for (int till = 0; till < 2; ++till) {
    answers.push_back(read_file(temp / ("answer-" + std::to_string(till))).value_or("none"));
  }
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{std::string(update::kWatchdogStillRuns), "ok"}));
  EXPECT_EQ(processes_of(watchdog).size(), 1u) << "watchdogs";
  // The watchdog holds nothing of the first till's lock: the second one waited only for the
  // first one's hand-over.
  EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
