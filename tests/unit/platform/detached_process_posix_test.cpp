// The detached start as POSIX shows it: a session of its own, and a file without the right to
// run it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/test_env.h"

namespace {

using test_support::read_file;
using test_support::TempDir;

// Waits for a file that another process writes in one go (it is renamed into place).
std::optional<std::string> wait_for_file(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    if (auto content = read_file(path)) return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

TEST(DetachedProcess, RunsInASessionOfItsOwnWithOurFolderAndEnvironmentAndNoParentHere) {
  TempDir temp;
  test_support::ScopedCwd cwd(temp.path());
  test_support::ScopedEnv env;
  env.set("NUVRO_DETACHED_PROBE", "one value");
  const std::string out = temp / "probe";
  // Session id, parent id, current folder and the variable, once the parent has gone.
  const std::string script =
      "sleep 0.2; s=$(cut -d' ' -f4,6 /proc/$$/stat); "
      "printf '%s\\n%s\\n%s\\n' \"$s\" \"$PWD\" \"$NUVRO_DETACHED_PROBE\" > \"$1.tmp\"; "
      "mv \"$1.tmp\" \"$1\"";
  const auto started = platform::start_detached_process(
      "/bin/sh", platform::ProgramLookup::kPathAsGiven, {"sh", "-c", script, "sh", out});
  ASSERT_TRUE(started) << started.error();

  const auto probe = wait_for_file(out);
  ASSERT_TRUE(probe) << "the detached program did not run";
  std::istringstream lines(*probe);
  long parent = 0, session = 0;
  std::string folder, value;
  lines >> parent >> session;
  lines.ignore();
  std::getline(lines, folder);
  std::getline(lines, value);
  EXPECT_NE(parent, static_cast<long>(::getpid()));
  EXPECT_NE(session, static_cast<long>(::getsid(0)));
  EXPECT_EQ(folder, temp.path());
  EXPECT_EQ(value, "one value");
}

TEST(DetachedProcess, FileWithoutTheRightToRunIsRefusedWithTheSystemText) {
  TempDir temp;
  test_support::write_file(temp / "not-executable", "#!/bin/sh\n");
  EXPECT_EQ(platform::start_detached_process(temp / "not-executable",
                                             platform::ProgramLookup::kPathAsGiven, {"x"})
                .error(),
            "Permission denied (os error 13)");
}

}  // namespace
