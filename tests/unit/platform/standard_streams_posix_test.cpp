// Standard streams a process was started without: each missing one becomes the null device,
// opened for reading at 0 and for writing at 1 and 2, and inherited by the programs it starts;
// the streams it was given stay as they were, and no other descriptor is left open.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/standard_streams.h"

namespace {

// One stream as a child saw it after the call.
struct Seen {
  bool open = false;
  dev_t device = 0;
  ino_t inode = 0;
  dev_t special = 0;  // the device number of a character device
  int access = -1;
  bool close_on_exec = false;
};

struct Report {
  std::array<Seen, 3> before{};
  std::array<Seen, 3> after{};
  int lowest_free_before = -1;  // the lowest free descriptor above the streams
  int lowest_free_after = -1;
};

Seen look_at(int fd) {
  Seen seen;
  struct stat st {};
  const int descriptor_flags = ::fcntl(fd, F_GETFD);
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (descriptor_flags == -1 || status_flags == -1 || ::fstat(fd, &st) != 0) return seen;
  return {true,
          st.st_dev,
          st.st_ino,
          S_ISCHR(st.st_mode) ? st.st_rdev : 0,
          status_flags & O_ACCMODE,
          (descriptor_flags & FD_CLOEXEC) != 0};
}

int lowest_free_above_streams(int any_open_fd) {
  const int fd = ::fcntl(any_open_fd, F_DUPFD, STDERR_FILENO + 1);
  if (fd >= 0) ::close(fd);
  return fd;
}

// Runs the call in a child that has closed `closed` first; what it saw comes back by a pipe.
Report run_with_closed(const std::vector<int>& closed) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The streams that stay are a pipe of the child's own, which no open of the null device
    // can pass for.
    int kept[2];
    if (::pipe(kept) != 0) ::_exit(1);
    ::dup2(kept[0], STDIN_FILENO);
    ::dup2(kept[1], STDOUT_FILENO);
    ::dup2(kept[1], STDERR_FILENO);
    ::close(kept[0]);
    ::close(kept[1]);
    for (int fd : closed) ::close(fd);
    Report report;
    for (int fd = 0; fd < 3; ++fd) report.before[fd] = look_at(fd);
    report.lowest_free_before = lowest_free_above_streams(pipe_fds[1]);
    platform::open_missing_standard_streams();
    for (int fd = 0; fd < 3; ++fd) report.after[fd] = look_at(fd);
    report.lowest_free_after = lowest_free_above_streams(pipe_fds[1]);
    const bool sent = ::write(pipe_fds[1], &report, sizeof report) == sizeof report;
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  Report report;
  const bool got = ::read(pipe_fds[0], &report, sizeof report) == sizeof report;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got ? report : Report{};
}

TEST(OpenMissingStandardStreams, OpensTheNullDeviceOnlyWhereAStreamIsMissing) {
  struct stat null_device {};
  ASSERT_EQ(::stat("/dev/null", &null_device), 0);
  const std::vector<std::vector<int>> cases = {{0, 1, 2}, {1}, {0, 2}, {2}, {}};
  constexpr std::array<int, 3> kAccess = {O_RDONLY, O_WRONLY, O_WRONLY};
  for (const auto& closed : cases) {
    ::testing::Message name;
    name << "closed:";
    for (int fd : closed) name << " " << fd;
    SCOPED_TRACE(name);
    const Report report = run_with_closed(closed);
    ASSERT_GT(report.lowest_free_before, STDERR_FILENO) << "the child sent nothing";
    EXPECT_EQ(report.lowest_free_after, report.lowest_free_before);
    for (int fd = 0; fd < 3; ++fd) {
      SCOPED_TRACE(::testing::Message() << "descriptor " << fd);
      const Seen& before = report.before[fd];
      const Seen& after = report.after[fd];
      ASSERT_TRUE(after.open);
      if (before.open) {
        EXPECT_EQ(after.device, before.device);
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.access, before.access);
        EXPECT_EQ(after.close_on_exec, before.close_on_exec);
      } else {
        EXPECT_EQ(after.special, null_device.st_rdev);
        EXPECT_EQ(after.access, kAccess[fd]);
        EXPECT_FALSE(after.close_on_exec);
      }
    }
  }
}

}  // namespace
