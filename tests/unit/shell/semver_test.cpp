/*
 * Tests shell::parse_semver, semver_text and compare_semver against the strict semantic-versioning
 * grammar. The tables cover accepted texts with their parsed fields, rejected texts, the exact
 * error message for each kind of failure, round trips back to text, and ordering over chains of
 * rising versions. Every version is built through parse_semver, so the other two functions are
 * checked only on parsed values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/semver.h"

namespace {

// One accepted text and the fields parse_semver must yield. pre and build hold the dot-separated
// identifiers in order and are empty when that part is absent.
struct Valid {
  std::string_view text;
  std::uint64_t major, minor, patch;
  std::vector<std::string> pre;
  std::vector<std::string> build;
};

TEST(ParseSemver, AcceptsVersionsOfTheStrictGrammar) {
  // The last row is UINT64_MAX, which still parses. One more is rejected in the next test.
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
    // ASSERT stops at the first bad row and prints the parse error, since the field checks after
    // it would read an empty result.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->major, c.major) << c.text;
    EXPECT_EQ(parsed->minor, c.minor) << c.text;
    EXPECT_EQ(parsed->patch, c.patch) << c.text;
    EXPECT_EQ(parsed->pre, c.pre) << c.text;
    EXPECT_EQ(parsed->build, c.build) << c.text;
  }
}

TEST(ParseSemver, RejectsEverythingElse) {
  // Covers partial versions, surrounding whitespace and a `v` prefix, leading zeros in numbers and
  // in numeric pre-release identifiers, empty or stray separators, characters other than ASCII
  // letters, digits and `-`, non-ASCII bytes, and numbers past UINT64_MAX.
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
           "1.2.3-a\xC3\xA9",
           "18446744073709551616.0.0",
           "1.99999999999999999999.0",
       }) {
    const auto parsed = shell::parse_semver(text);
    EXPECT_FALSE(parsed.has_value()) << "\"" << text << "\"";
  }
}

// One rejected text and the exact message its error must equal.
struct Failure {
  std::string_view text;
  std::string_view error;
};

TEST(ParseSemver, FailuresNameTheCharacterAndThePart) {
  // Each message names the part being parsed, and control characters and quotes are escaped in it.
  // A non-ASCII character right after `-` leaves an empty identifier, so it reports an empty
  // segment. After a letter, the same character is named whole.
  const Failure cases[] = {
      {"", "empty string, expected a semver version"},
      {"V1.3.0", "unexpected character 'V' while parsing major version number"},
      {"01.3.0", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.00", "invalid leading zero in patch version number"},
      {"1", "unexpected end of input while parsing major version number"},
      {"1.", "unexpected end of input while parsing minor version number"},
      {"1.2", "unexpected end of input while parsing minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"1..3", "unexpected character '.' while parsing minor version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2.3\n", "unexpected character '\\n' after patch version number"},
      {"1.2.3\x1b", "unexpected character '\\u{1b}' after patch version number"},
      {"1.2.3'", "unexpected character '\\'' after patch version number"},
      {"1.2x.3", "unexpected character 'x' after minor version number"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-+b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..1", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a.", "empty identifier segment in pre-release identifier"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-al$pha", "unexpected character '$' after pre-release identifier"},
      {"1.2.3-\xC3\xA9", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a\xC3\xA9", "unexpected character '\xC3\xA9' after pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3+b..1", "empty identifier segment in build metadata"},
      {"1.2.3+b+2", "unexpected character '+' after build metadata"},
      {"1.2.3+bu_ild", "unexpected character '_' after build metadata"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
      {"1.99999999999999999999.0", "value of minor version number exceeds u64::MAX"},
  };
  for (const Failure& c : cases) {
    const auto parsed = shell::parse_semver(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(SemverText, GivesBackTheTextParsed) {
  for (std::string_view text :
       {"1.2.5", "0.0.0", "1.3.0-rc.1+build.5", "1.0.0+001.0-1", "18446744073709551615.0.0-x-y"}) {
    // Printing a parsed version must give back the exact text, including leading zeros in build
    // identifiers.
    const auto parsed = shell::parse_semver(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(shell::semver_text(parsed.value()), text);
  }
}

// Each row is strictly lower than the next.
TEST(CompareSemver, RanksReleasesInOrder) {
  // A pre-release sorts before its release, and build metadata sorts after it, with its own order.
  // Numeric identifiers compare by value, even past 64 bits, and sort below alphanumeric ones,
  // with `A` before `a`. In build metadata, equal values with more leading zeros rank higher: `+1`
  // < `+01` < `+001` < `+2`.
  const std::vector<std::vector<std::string_view>> chains = {
      {"1.2.4", "1.2.5-beta", "1.2.5", "1.2.5+1", "1.2.5+2", "1.2.5+a"},
      {"1.2.5-rc.1", "1.2.5-rc.2", "1.2.5-rc.10", "1.2.5"},
      {"1.9.9", "1.10.0", "2.0.0", "18446744073709551615.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999999", "1.0.0-A", "1.0.0-a"},
      {"1.2.5+0", "1.2.5+00", "1.2.5+1", "1.2.5+01", "1.2.5+001", "1.2.5+2"},
      {"1.2.5+9", "1.2.5+99999999999999999999999", "1.2.5+a", "1.2.5+a.0", "1.2.5+ab"},
      {"1.2.5-rc.1+zzz", "1.2.5", "1.2.5+build.2"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      for (std::size_t j = 0; j < chain.size(); ++j) {
        const auto a = shell::parse_semver(chain[i]);
        const auto b = shell::parse_semver(chain[j]);
        ASSERT_TRUE(a.has_value() && b.has_value()) << chain[i] << " " << chain[j];
        // Comparing every pair, each element with itself included, also checks equality and
        // antisymmetry. The expected result is simply the order of the two indices.
        EXPECT_EQ(shell::compare_semver(a.value(), b.value()), i <=> j)
            << chain[i] << " vs " << chain[j];
      }
    }
  }
}

}  // namespace
