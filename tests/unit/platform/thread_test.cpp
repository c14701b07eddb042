#include "platform/thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kEightMiB = 8 * 1024 * 1024;

TEST(RunOnThreadAndJoin, BodyHasEndedWhenItReturns) {
  bool ran = false;
  pthread_t body_thread{};
  const auto run = platform::run_on_thread_and_join("nuvro-config", kEightMiB, [&] {
    body_thread = pthread_self();
    ran = true;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(pthread_equal(body_thread, pthread_self()));
}

TEST(RunOnThreadAndJoin, ThreadHasTheStackAndTheName) {
  std::size_t stack = 0;
  std::string name;
  ASSERT_TRUE(platform::run_on_thread_and_join("nuvro-config", kEightMiB, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  }));
  EXPECT_GE(stack, kEightMiB);
  EXPECT_EQ(name, "nuvro-config");
}

TEST(RunOnThreadAndJoin, LongNameIsCutNotRefused) {
  std::string name;
  ASSERT_TRUE(platform::run_on_thread_and_join("a-name-longer-than-fifteen", kEightMiB, [&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  }));
  EXPECT_EQ(name, "a-name-longer-t");
}

TEST(RunOnThreadAndJoin, StackTheSystemRefusesIsAnErrorAndTheBodyNeverRuns) {
  bool ran = false;
  const auto run = platform::run_on_thread_and_join("tiny", 1, [&] { ran = true; });
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "Invalid argument (os error 22)");
  EXPECT_FALSE(ran);
}

TEST(SpawnDetached, RunsTheBodyOnAnotherThread) {
  // Shared, so the promise outlives the test if the thread is still leaving set_value.
  auto done = std::make_shared<std::promise<pthread_t>>();
  auto result = done->get_future();
  ASSERT_TRUE(platform::spawn_detached([done] { done->set_value(pthread_self()); }));
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(pthread_equal(result.get(), pthread_self()));
}

}  // namespace
