/*
 * Checks that a detached start that cannot happen comes back as error text: a program found in no
 * search folder, a missing path taken as given, and an argument holding a NUL byte.
 */
#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/system_error.h"
#include "support/test_env.h"

namespace {

using test_support::TempDir;

TEST(DetachedProcess, StartFailuresAreTexts) {
  TempDir temp;
  test_support::ScopedEnv env;
  // The empty entry and "." point at the working folder; neither it nor the temporary folder holds
  // the program, so the search fails.
  env.set("PATH", ":.:" + temp.path());
  EXPECT_EQ(
      platform::start_detached_process(
          "no-such-program.exe", platform::ProgramLookup::kSearchFolders, {"no-such-program.exe"})
          .error(),
      "program not found");
  EXPECT_EQ(platform::start_detached_process(temp / "missing",
                                             platform::ProgramLookup::kPathAsGiven, {"x"})
                .error(),
            platform::system_error_text(test_support::error_number_no_such_file()));
  // The explicit length keeps the embedded NUL; the argument is refused with this text rather than
  // being cut short.
  EXPECT_EQ(platform::start_detached_process("/bin/sh", platform::ProgramLookup::kPathAsGiven,
                                             {"sh", std::string("a\0b", 3)})
                .error(),
            "nul byte found in provided data");
}

}  // namespace
