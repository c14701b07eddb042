// The configuration thread as POSIX threads show it: its attributes, its name and the system's
// refusal of a stack.

#include <pthread.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/thread.h"

namespace {

// Eight mebibytes, 8388608 bytes; the stack check asks only for at least this, since the system
// may round the size up.
constexpr std::size_t kEightMiB = 8 * 1024 * 1024;

TEST(RunOnThreadAndJoin, ThreadHasTheStackAndTheName) {
  std::size_t stack = 0;
  std::string name;
  ASSERT_TRUE(platform::run_on_thread_and_join("nuvro-config", kEightMiB, [&] {
    pthread_attr_t attr;
    // pthread_getattr_np reports the running thread's actual attributes, including the stack size
    // it was given.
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
  // Linux thread names hold 15 bytes plus the terminating NUL, so the 26-character name keeps only
  // its first 15.
  EXPECT_EQ(name, "a-name-longer-t");
}

TEST(RunOnThreadAndJoin, StackTheSystemRefusesIsAnErrorAndTheBodyNeverRuns) {
  bool ran = false;
  // A one-byte stack is below the system's minimum, so creating the thread fails with EINVAL and
  // the body must not run.
  const auto run = platform::run_on_thread_and_join("tiny", 1, [&] { ran = true; });
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "Invalid argument (os error 22)");
  EXPECT_FALSE(ran);
}

}  // namespace
