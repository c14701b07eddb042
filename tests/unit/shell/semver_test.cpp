#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace {

struct Valid {
  std::string_view text;
  std::uint64_t major, minor, patch;
  std::vector<std::string> pre;
  std::vector<std::string> build;
};

TEST(ParseSemver, AcceptsVersionsOfTheStrictGrammar) {
  const Valid cases[] = {
      {"1.2.5", 1, 2, 5, {}, {}},
      {"0.0.0", 0, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-0A.00a", 1, 0, 0, {"0A", "00a"}, {}},  // alphanumeric: leading zeros allowed
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0+001.0-1", 1, 0, 0, {}, {"001", "0-1"}},  // build metadata: leading zeros allowed
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0-rc-1+build-2", 1, 0, 0, {"rc-1"}, {"build-2"}},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {}},
  };
  for (const Valid& c : cases) {
    const auto parsed = shell::parse_semver(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->major, c.major) << c.text;
    EXPECT_EQ(parsed->minor, c.minor) << c.text;
    EXPECT_EQ(parsed->patch, c.patch) << c.text;
    EXPECT_EQ(parsed->pre, c.pre) << c.text;
    EXPECT_EQ(parsed->build, c.build) << c.text;
  }
}

TEST(ParseSemver, RejectsEverythingElse) {
  for (std::string_view text : {
           "",
           "1",
           "1.2",
           "1.2.3.4",
           "1..3",
           "a.b.c",
           "v1.2.3",
           " 1.2.3",
           "1.2.3 ",
           "1.2.3\n",
           "01.2.3",
           "1.02.3",
           "1.2.03",
           "-1.2.3",
           "1.2.-3",
           "1.2.+3",
           "1.2.3-",
           "1.2.3+",
           "1.2.3-+build",
           "1.2.3-01",
           "1.2.3-alpha.01",
           "1.2.3-alpha..1",
           "1.2.3-alpha.",
           "1.2.3-.alpha",
           "1.2.3+build..1",
           "1.2.3+build+2",
           "1.2.3-al$pha",
           "1.2.3+bu_ild",
           "1.2.3-\xC3\xA9",
           "18446744073709551616.0.0",
           "1.99999999999999999999.0",
       }) {
    const auto parsed = shell::parse_semver(text);
    EXPECT_FALSE(parsed.has_value()) << "\"" << text << "\"";
  }
}

TEST(ParseSemver, ErrorNamesTheText) {
  const auto parsed = shell::parse_semver("1.02.3");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().find("\"1.02.3\""), std::string::npos) << parsed.error();
}

}  // namespace
