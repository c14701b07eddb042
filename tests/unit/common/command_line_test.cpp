/*
 * Tests the Windows command-line writer and parser in common. windows_command_line quotes a
 * program and its arguments into one line, and parse_windows_command_line splits such a line back
 * into argv. Fixed cases pin the exact quoting of blanks, quotes and backslashes. Round trips over
 * fixed and seeded random argument lists check that the parser gives back every argument
 * unchanged, and a last table pins the parser's handling of the program name, escapes, doubled
 * quotes and unclosed quotes.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using common::parse_windows_command_line;
using common::windows_command_line;

struct QuotingCase {
  const char* what;
  std::string arg;
  std::string written;
};

TEST(WindowsCommandLine, EachArgumentIsWrittenByTheRule) {
  // For "backslashes before a quote", the argument is a, two backslashes, a quote and b. The two
  // backslashes are doubled to four and one more escapes the quote, giving five backslashes before
  // the quote.
  const std::vector<QuotingCase> cases = {
      {"plain", "-NoProfile", "-NoProfile"},
      {"empty", "", "\"\""},
      {"space", "a b", "\"a b\""},
      {"tab", "a\tb", "\"a\tb\""},
      {"inner quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"quote without blanks", "a\"b", "a\\\"b"},
      {"backslashes before a quote", "a\\\\\"b", "a\\\\\\\\\\\"b"},
      {"backslashes at the end, quoted", "C:\\a b\\\\", "\"C:\\a b\\\\\\\\\""},
      {"backslashes at the end, unquoted", "C:\\dir\\", "C:\\dir\\"},
      {"lone backslashes stay single", "C:\\x\\y", "C:\\x\\y"},
      {"line feed needs no quotes", "a\nb", "a\nb"},
  };
  for (const auto& c : cases) {
    // The program is always quoted, and each argument follows after exactly one space.
    EXPECT_EQ(windows_command_line("p", {c.arg}), "\"p\" " + c.written) << c.what;
  }
}

TEST(WindowsCommandLine, ProgramIsQuotedAndArgumentsFollowAfterOneSpace) {
  EXPECT_EQ(windows_command_line("C:\\Windows\\x.exe", {}), "\"C:\\Windows\\x.exe\"");
  EXPECT_EQ(windows_command_line("prog", {"a", "", "b c"}), "\"prog\" a \"\" \"b c\"");
}

// The rule is only right if the child's parser gives every argument back unchanged.
TEST(WindowsCommandLine, TheParserGivesEveryArgumentBack) {
  // Each list mixes empty strings, lone backslashes, quotes, blanks and non-ASCII text, which the
  // quoting rule must all preserve.
  const std::vector<std::vector<std::string>> vectors = {
      {"-NoProfile", "-Command", "[Console]::X = 1; 'a' \"b\"\nc"},
      {"", "", ""},
      {"\\", "\\\\", "\"", "\\\"", "\"\"", " \\", "\\ ", "a\\\\b\\"},
      {"  ", "\t", "x\t\"y\"\\\\"},
      {"é’ñ", "Bob's printer"},
  };
  for (const auto& args : vectors) {
    auto argv = parse_windows_command_line(windows_command_line("C:\\p s\\ps.exe", args));
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv.front(), "C:\\p s\\ps.exe");
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), args);
  }

  // Random arguments drawn from the characters the rule treats specially.
  std::mt19937 random(20261215);
  const std::string alphabet = "\\\" \tab\n'";
  for (int round = 0; round < 2000; ++round) {
    // Each round draws 1 to 4 arguments of 0 to 7 characters, so empty arguments come up too.
    std::vector<std::string> args(random() % 4 + 1);
    for (auto& arg : args) {
      const auto length = random() % 8;
      for (unsigned i = 0; i < length; ++i) arg += alphabet[random() % alphabet.size()];
    }
    auto argv = parse_windows_command_line(windows_command_line("prog", args));
    // ASSERT stops at the first round that fails and prints the line that was written for it.
    ASSERT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), args)
        << windows_command_line("prog", args);
  }
}

TEST(ParseWindowsCommandLine, FollowsTheRuntimesOwnRules) {
  struct Case {
    std::string line;
    std::vector<std::string> argv;
  };
  // In the third case, three backslashes and a quote become one backslash and a literal quote. In
  // a program name, a backslash before a quote is kept as it is.
  const std::vector<Case> cases = {
      {"prog a  b", {"prog", "a", "b"}},
      {"\"C:\\a\\\" x", {"C:\\a\\", "x"}},  // no escapes in the program's name
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},    // three backslashes and a quote
      {"p \"a\"\"b\"", {"p", "a\"b"}},      // a doubled quote inside quotes
      {"p \"unclosed", {"p", "unclosed"}},
      {"p \"\"", {"p", ""}},
      {"p   ", {"p"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_windows_command_line(c.line), c.argv) << c.line;
}

}  // namespace
