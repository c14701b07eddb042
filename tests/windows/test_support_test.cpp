// The tests' own program runner, which the signing tests stand on: Windows programs through
// CreateProcessW, and under Wine the build machine's programs, whose exit codes come back too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/win32_test.h"

namespace {

TEST(TestSupportRunner, GivesTheExitCodeOrMinusOneWhenNothingRan) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int expected;
    bool needs_wine;
  } cases[] = {
      {"Windows program", {"cmd.exe", "/c", "exit 4"}, 4, false},
      {"missing Windows program", {"C:\\no\\such\\program.exe"}, -1, false},
      {"Unix program", {"/bin/sh", "-c", "echo quiet; exit 3"}, 3, true},
      {"arguments reach it unchanged",
       {"/bin/sh", "-c", "[ \"$1\" = 'a \"b\"\tc' ]", "sh", "a \"b\"\tc"},
       0,
       true},
      {"missing Unix program", {"/no/such/program"}, -1, true},
  };
  for (const auto& c : cases) {
    if (c.needs_wine && !win32_test::running_under_wine()) continue;
    EXPECT_EQ(test_support::run_quietly(c.args), c.expected) << c.what;
  }
}

}  // namespace
