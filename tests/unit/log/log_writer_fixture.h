#pragma once
// What the log writer's tests share: clock values, and a fresh LOCALAPPDATA with the log's
// folder and file below it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace log_test {

using std::chrono::system_clock;

inline system_clock::time_point at(std::chrono::milliseconds since_epoch) {
  return system_clock::time_point(since_epoch);
}
inline system_clock::time_point at_seconds(long long seconds) {
  return system_clock::time_point(std::chrono::seconds(seconds));
}

class LogWriter : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    env_.set("LOCALAPPDATA", tmp_.path());
  }

  std::string folder() const { return tmp_ / "NUVRO"; }
  std::string log_path() const { return tmp_ / "NUVRO/pos-desktop.log"; }

  test_support::TempDir tmp_;
  test_support::ScopedEnv env_;
};

}  // namespace log_test
