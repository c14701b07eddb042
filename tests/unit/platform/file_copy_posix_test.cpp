// The copy's POSIX side: the rights it keeps, a copy cut short by the file-size limit, what
// still holds the earlier file, and a source that is no regular file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/file_io.h"
#include "platform/system_error.h"
#include "support/test_env.h"

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Content of the target before the copy; each test checks that it survives or has been replaced.
constexpr const char* kEarlier = "the copy of an earlier apply";

// Counts the entries in the folder, to show that no temporary file is left beside the target.
std::size_t entry_count(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

// Keeps the permission bits together with the setuid, setgid and sticky bits; a stat failure gives
// 0, which matches no expected mode.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A 0444 target is still replaced, and the copy gets the source's mode. With umask 0077, a mode
// left to file creation would come out as 0751 & ~0077 = 0700, so 0751 shows the mode is set
// explicitly.
TEST(CopyFileOverPosix, TheCopyHasTheRightsOfItsSourceWhateverTheTargetHad) {
  TempDir tmp;
  const std::string from = tmp / "nuvro-pos", to = tmp / "nuvro-pos-previous.exe";
  write_file(from, "program");
  write_file(to, kEarlier);
  ASSERT_EQ(::chmod(from.c_str(), 0751), 0);
  ASSERT_EQ(::chmod(to.c_str(), 0444), 0);  // a read-only earlier copy is replaced all the same
  // The earlier mask is restored right after the copy so later tests are not affected.
  const mode_t mask = ::umask(0077);
  const auto copied = platform::copy_file_over(from, to);
  ::umask(mask);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_file(to), "program");
  EXPECT_EQ(mode_of(to), 0751u);
}

// The file-size limit stops the copy part-way, as a full disk does.
TEST(CopyFileOverPosix, ACopyCutShortLeavesTheEarlierFileWholeAndNoPartOfTheNew) {
  TempDir tmp;
  const std::string from = tmp / "nuvro-pos", to = tmp / "nuvro-pos-previous.exe";
  write_file(from, std::string(300 * 1024, 'p'));
  write_file(to, kEarlier);
  // The limit and the ignored signal apply only in the child, so the test process keeps writing
  // normally.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A 100 KiB limit against a 300 KiB source makes a write fail part-way. With SIGXFSZ ignored,
    // that write returns EFBIG instead of killing the child.
    const rlimit small{100 * 1024, 100 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto copied = platform::copy_file_over(from, to);
    ::_exit(copied ? 0 : copied.error() == platform::system_error_text(EFBIG) ? 3 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the system's text of the refused write";
  EXPECT_TRUE(read_file(to) == kEarlier) << "the earlier file is no longer whole";
  // Only the source and the target remain: the partial copy was removed.
  EXPECT_EQ(entry_count(tmp.path()), 2u);
}

TEST(CopyFileOverPosix, WhatHoldsTheEarlierFileOpenStillReadsItWhole) {
  TempDir tmp;
  const std::string from = tmp / "nuvro-pos", to = tmp / "nuvro-pos-previous.exe";
  write_file(from, "the new program");
  write_file(to, kEarlier);
  // Opened before the copy, this descriptor must go on reading the old bytes. That holds only if
  // the new content goes into another file that then takes the name.
  const int reader = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(platform::copy_file_over(from, to));
  char buffer[64] = {};
  const ssize_t got = ::pread(reader, buffer, sizeof buffer, 0);
  ::close(reader);
  // A failed or empty read gives an empty string instead of a negative length.
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), kEarlier);
  EXPECT_EQ(read_file(to), "the new program");
}

// Opening a FIFO for reading blocks while no writer exists, so finishing within 2 seconds shows
// the source is refused before it is read. The refusal uses the invalid-argument text.
TEST(CopyFileOverPosix, APipeAsTheSourceIsRefusedAtOnce) {
  TempDir tmp;
  const std::string from = tmp / "fifo", to = tmp / "nuvro-pos-previous.exe";
  ASSERT_EQ(::mkfifo(from.c_str(), 0600), 0);
  write_file(to, kEarlier);
  const auto started = std::chrono::steady_clock::now();
  const auto copied = platform::copy_file_over(from, to);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), platform::system_error_text(EINVAL));
  EXPECT_EQ(read_file(to), kEarlier);
  EXPECT_EQ(entry_count(tmp.path()), 2u);
}

}  // namespace
