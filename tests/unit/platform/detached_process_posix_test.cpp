// The detached start as POSIX shows it: a session of its own, only the standard streams, the
// identity of what it started, and a file without the right to run it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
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

// Descriptors opened without close-on-exec, as libraries and the web engine's sockets are: a
// child of either kind of start must see none of them.
TEST(ChildDescriptors, OnlyTheStandardStreamsReachAChild) {
  TempDir temp;
  const int leaked_file = ::open("/dev/null", O_RDONLY);
  int leaked_pipe[2];
  ASSERT_GE(leaked_file, 3);
  ASSERT_EQ(::pipe(leaked_pipe), 0);
  // ls is the shell's child: it lists the shell's descriptors, not its own.
  const std::string listed = temp / "listed";
  // A redirection of its own would make the shell keep a copy of its standard output.
  const std::string list_fds = "exec > \"$1.tmp\"; ls /proc/$$/fd; mv \"$1.tmp\" \"$1\"";

  const auto ran = platform::run_process("/bin/sh", platform::ProgramLookup::kPathAsGiven,
                                         {"sh", "-c", "ls /proc/$$/fd"});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->standard_output, "0\n1\n2\n") << "run_process";

  const auto started = platform::start_detached_process(
      "/bin/sh", platform::ProgramLookup::kPathAsGiven, {"sh", "-c", list_fds, "sh", listed});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(wait_for_file(listed), "0\n1\n2\n") << "start_detached_process";

  ::close(leaked_file);
  ::close(leaked_pipe[0]);
  ::close(leaked_pipe[1]);
}

TEST(ProcessIdentity, TellsARunningProcessFromAnEndedOneAndFromALaterOneWithItsId) {
  const auto self = platform::running_process(platform::current_process_id());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->id, platform::current_process_id());
  EXPECT_TRUE(platform::still_running(*self));
  EXPECT_FALSE(platform::still_running({self->id, self->started + 1}))
      << "another start time is another process";

  auto started = platform::start_detached_process(
      "/bin/sleep", platform::ProgramLookup::kPathAsGiven, {"sleep", "0.3"});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(platform::running_process(started->id), *started) << "it names what it started";
  for (int i = 0; i < 100 && platform::still_running(*started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(platform::still_running(*started)) << "ended";

  // Ended but not yet collected by its parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  std::string state;
  for (int i = 0; i < 100 && state != "Z"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto stat = read_file("/proc/" + std::to_string(child) + "/stat").value_or("");
    const auto end = stat.rfind(')');
    state = end == std::string::npos ? "" : stat.substr(end + 2, 1);
  }
  EXPECT_EQ(state, "Z");
  EXPECT_EQ(platform::running_process(static_cast<unsigned long>(child)), std::nullopt);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(platform::running_process(static_cast<unsigned long>(child)), std::nullopt);
}

}  // namespace
