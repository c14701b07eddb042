// The log writer against what only POSIX puts in its way: the user data folder of the XDG rules,
// a FIFO, a file without write rights, and a file size limit.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "log/log_writer.h"
#include "log/log_writer_fixture.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using log_test::at_seconds;
using log_test::LogWriter;
using test_support::read_file;
using test_support::write_file;

TEST_F(LogWriter, WithoutLocalAppDataTheUserDataFolderIsTheBase) {
  env_.unset("LOCALAPPDATA");
  env_.set("XDG_DATA_HOME", tmp_.path());
  logging::write_log_line("x", at_seconds(1));
  EXPECT_EQ(read_file(log_path()), "[1] x\n");
}

// Writes one line on a thread of its own; gives whether it came back within two seconds. One that
// hangs on a FIFO is let go by opening the FIFO for reading, so the test ends either way.
bool returns_in_time(const std::string& fifo) {
  std::packaged_task<void()> task([] { logging::write_log_line("x", at_seconds(1)); });
  auto done = task.get_future();
  std::thread writer(std::move(task));
  const bool in_time = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  if (!in_time) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (reader >= 0) ::close(reader);
  } else {
    writer.join();
  }
  return in_time;
}

TEST_F(LogWriter, AFifoWhereTheFileShouldBeNeitherHoldsTheCallerNorGetsTheLine) {
  ASSERT_TRUE(fs::create_directories(folder()));
  ASSERT_EQ(mkfifo(log_path().c_str(), 0644), 0);
  // Nobody reading: opening it to write would wait for ever.
  EXPECT_TRUE(returns_in_time(log_path()));

  // Somebody reading: the line would go into the pipe instead of a file.
  const int reader = ::open(log_path().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(returns_in_time(log_path()));
  char got[16];
  EXPECT_LE(::read(reader, got, sizeof got), 0);
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(log_path()));
}

// Root may write any file, so the write runs in a child without privileges there.
void run_unprivileged(const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    body();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(LogWriter, ReadOnlyFileIsLeftAlone) {
  ASSERT_TRUE(fs::create_directories(folder()));
  write_file(log_path(), "old\n");
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder().c_str(), 0755), 0);
  ASSERT_EQ(chmod(log_path().c_str(), 0444), 0);
  run_unprivileged([] { logging::write_log_line("x", at_seconds(1)); });
  EXPECT_EQ(read_file(log_path()), "old\n");
}

TEST_F(LogWriter, LineCutShortByAFailedAppendStaysCut) {
  ASSERT_TRUE(fs::create_directories(folder()));
  // The file may grow to 8 bytes: "[123] " and two bytes of the text fit, then writes fail.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 8;
  const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  logging::write_log_line("abcdefghij", at_seconds(123));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(read_file(log_path()), "[123] ab");
  logging::write_log_line("next", at_seconds(124));
  EXPECT_EQ(read_file(log_path()), "[123] ab[124] next\n");
}

}  // namespace
