// The exclusive file lock: one holder at a time, a bounded wait for the next, and the lock gone
// with its holder.

#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/system_error.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::TempDir;

// Each lock_file opens the file anew, as another process would: the holder and the waiter may
// be threads of one process.
TEST(FileLock, OneHolderAtATimeAndABoundedWaitForTheNext) {
  TempDir temp;
  const std::string path = temp / "hand-over.lock";
  std::optional<common::Result<platform::FileLock>> held(platform::lock_file(path, 0ms));
  ASSERT_TRUE(*held) << held->error();

  const auto before = Clock::now();
  const auto refused = platform::lock_file(path, 300ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), platform::kLockHeldText);
  EXPECT_GE(Clock::now() - before, 300ms) << "it waited";
  EXPECT_LT(Clock::now() - before, 3s);

  // Released while the next one waits: that one has it soon after, and holds it.
  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    held.reset();
  });
  const auto waited = platform::lock_file(path, 10s);
  release.join();
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_EQ(platform::lock_file(path, 0ms).error(), platform::kLockHeldText);
}

TEST(FileLock, AFileThatCannotBeOpenedIsTheSystemsText) {
  TempDir temp;
  EXPECT_EQ(platform::lock_file(temp / "missing folder/hand-over.lock", 10s).error(),
            platform::system_error_text(test_support::error_number_missing_folder()));
}

}  // namespace
