/*
 * Checks the portable side of the two thread helpers. run_on_thread_and_join runs the body on
 * another thread and has finished it before returning, so the captured locals can be read straight
 * after. spawn_detached runs its body elsewhere, and the test only learns of it through a promise.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

constexpr std::size_t kEightMiB = 8 * 1024 * 1024;

TEST(RunOnThreadAndJoin, BodyHasEndedWhenItReturns) {
  bool ran = false;
  std::thread::id body_thread;
  const auto run = platform::run_on_thread_and_join("nuvro-config", kEightMiB, [&] {
    body_thread = std::this_thread::get_id();
    ran = true;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(ran);
  EXPECT_NE(body_thread, std::this_thread::get_id());
}

TEST(SpawnDetached, RunsTheBodyOnAnotherThread) {
  // Shared, so the promise outlives the test if the thread is still leaving set_value.
  auto done = std::make_shared<std::promise<std::thread::id>>();
  auto result = done->get_future();
  ASSERT_TRUE(platform::spawn_detached([done] { done->set_value(std::this_thread::get_id()); }));
  // Waits at most ten seconds, so a body that never runs fails the test instead of hanging it.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(result.get(), std::this_thread::get_id());
}

}  // namespace
