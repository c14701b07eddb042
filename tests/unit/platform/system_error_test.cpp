/*
 * Checks that system_error_text gives the system's message for an errno followed by " (os error
 * N)", and that a number with no known message still gets a text ending that way.
 */
#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SystemErrorText, SystemTextWithTheNumber) {
  EXPECT_EQ(platform::system_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::system_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(SystemErrorText, UnknownNumberStillGivesAText) {
  const std::string text = platform::system_error_text(98765);
  EXPECT_FALSE(text.starts_with(" ")) << text;
  EXPECT_TRUE(text.ends_with(" (os error 98765)")) << text;
}

}  // namespace
