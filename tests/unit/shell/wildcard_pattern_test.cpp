/*
 * Checks shell::WildcardPattern against tables: compile must succeed and keep the source as
 * text(), and matches() must accept each listed label and refuse the others, over the whole label
 * and with letter case. Malformed classes must fail with an error naming why, and stars must still
 * settle on a very long label.
 */
#include "shell/wildcard_pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// One pattern with the labels it must match and the labels it must refuse; for "*" and "**" no
// label is expected to fail.
struct LabelCase {
  std::string pattern;
  std::vector<std::string> matching;
  std::vector<std::string> other;
};

TEST(WildcardPattern, MatchesWholeLabelsCaseSensitively) {
  const LabelCase cases[] = {
      {"main", {"main"}, {"Main", "MAIN", "main2", "mai", "amain", "", " main", "main "}},
      {"*", {"", "main", "a.b/c"}, {}},
      {"main-*", {"main-", "main-2", "main-a-b"}, {"main", "Main-2", "xmain-2"}},
      {"*-view", {"-view", "pos-view"}, {"pos-view2", "pos-View"}},
      {"a*b*c", {"abc", "aXbYc", "abbc", "abcbc"}, {"ab", "acb", "abcd"}},
      {"**", {"", "x"}, {}},
      {"win?", {"win1", "winA", "win\xC3\xA9"}, {"win", "win12"}},
      {"??", {"ab", "\xC3\xA9\xC3\xA9"}, {"a", "abc", "\xC3\xA9"}},
      {"[abc]", {"a", "b", "c"}, {"d", "A", "", "ab"}},
      {"w[0-9]", {"w0", "w5", "w9"}, {"w", "wa", "w10"}},
      {"w[!0-9]", {"wa", "w-"}, {"w0", "w9", "w", "wab"}},
      {"[a-cx-z]", {"b", "y"}, {"d", "w"}},
      // A "]" first in a class and a "-" at either end stand for themselves.
      {"[]a]", {"]", "a"}, {"b"}},
      {"[!]]", {"a"}, {"]"}},
      {"[a-]", {"a", "-"}, {"b"}},
      {"[-a]", {"a", "-"}, {"b"}},
      {"[\xC3\xA9\xC3\xB1]", {"\xC3\xA9", "\xC3\xB1"}, {"e", "\xC3"}},
      {"main[*]", {"main*"}, {"main", "mainx"}},
      {"*[0-9]", {"1", "main7"}, {"main", "7a"}},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto pattern = shell::WildcardPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->text(), c.pattern);
    for (const std::string& label : c.matching) EXPECT_TRUE(pattern->matches(label)) << label;
    for (const std::string& label : c.other) EXPECT_FALSE(pattern->matches(label)) << label;
  }
}

// A "]" right after "[" or "[!" is a member of the class, so "[]" and "[!]" never close; "w[9-0]"
// fails because its range starts above where it ends.
TEST(WildcardPattern, RefusesMalformedClasses) {
  const std::pair<std::string, std::string> cases[] = {
      {"main[", "unclosed"}, {"[abc", "unclosed"},    {"[]", "unclosed"},
      {"[!]", "unclosed"},   {"w[9-0]", "backwards"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    auto pattern = shell::WildcardPattern::compile(text);
    ASSERT_FALSE(pattern.has_value());
    EXPECT_THAT(pattern.error(), HasSubstr(reason));
  }
}

// The label holds no "b", so no placement of the three "a"s lets the pattern end there; the test
// needs that refusal, and the match once "b" is added, on a 20000-byte label.
TEST(WildcardPattern, StarsBacktrackOverLongLabels) {
  auto pattern = shell::WildcardPattern::compile("*a*a*a*b");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  const std::string label(20000, 'a');
  EXPECT_FALSE(pattern->matches(label));
  EXPECT_TRUE(pattern->matches(label + "b"));
}

}  // namespace
