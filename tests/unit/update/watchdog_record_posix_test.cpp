// The watchdog record as POSIX can spoil it: a pipe or a link to a huge file at its path counts as
// no record at once, neither waited on nor read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/test_env.h"
#include "update/watchdog.h"

namespace {

using test_support::TempDir;

TEST(WatchdogRecord, APipeOrALinkToAHugeFileIsNoRecordAtOnce) {
  TempDir temp;
  const std::string data_dir = temp / "data";
  const std::string record = data_dir + "/updates/update-watchdog.pid";
  // A gibibyte that takes no room on the disk.
  const int big = ::open((temp / "big").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(big, 0);
  ASSERT_EQ(::ftruncate(big, off_t{1} << 30), 0);
  ::close(big);
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a FIFO that nobody writes to", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }},
      {"a link to a gibibyte", [&] { std::filesystem::create_symlink(temp / "big", record); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(data_dir);
    std::filesystem::create_directories(data_dir + "/updates");
    c.make();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(update::earlier_watchdog_runs(data_dir));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  }
}

}  // namespace
