/*
 * Tests bridge::app_version and bridge::log_js, which appends one line to a log file under
 * LOCALAPPDATA. The LogJs fixture points LOCALAPPDATA at a temporary folder and reads back the
 * text after the time stamp. A parameterised suite pins how the level is trimmed of whitespace,
 * how line breaks in level and message become spaces, and which other bytes pass through
 * unchanged. A last test checks that log_js returns normally when its folder cannot be made.
 */
#include "bridge/page_log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_print.h"
#include "support/test_env.h"

namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;

TEST(AppVersion, SameObjectEveryTimePlatformFirst) {
  const auto first = bridge::app_version();
  EXPECT_EQ(first.dump(), R"({"platform":"windows","version":"1.2.5"})");
  // Comparing a second call with the first shows that every call gives the same object.
  EXPECT_EQ(bridge::app_version(), first);
}

class LogJs : public testing::Test {
 protected:
  void SetUp() override {
    // Stops the test before LOCALAPPDATA could be set to an empty path if the temporary folder was
    // not made.
    ASSERT_FALSE(tmp_.path().empty());
    env_.set("LOCALAPPDATA", tmp_.path());
  }

  // The log text behind the time stamp, "" when nothing was written.
  std::string logged() const {
    const auto content = read_file(tmp_ / "NUVRO/pos-desktop.log");
    if (!content) return "";
    // The stamp ends at the first "] ", so "[123] js [info]: m\n" gives "js [info]: m\n". Without
    // that marker, the whole text is returned.
    const auto stamp_end = content->find("] ");
    return stamp_end == std::string::npos ? *content : content->substr(stamp_end + 2);
  }

  TempDir tmp_;
  ScopedEnv env_;
};

struct LogJsCase {
  const char* name;
  std::string level;
  std::string message;
  std::string expected;  // in the file, behind the time stamp
};

// Makes gtest print each field as a literal, so control and non-ASCII bytes show up readably in
// failure output.
void PrintTo(const LogJsCase& c, std::ostream* os) {
  test_support::print_fields(os, "level", test_support::literal(c.level), "message",
                             test_support::literal(c.message), "expected",
                             test_support::literal(c.expected));
}

// Combines the LogJs fixture with a LogJsCase parameter, so each case gets its own temporary
// folder and environment.
class LogJsLine : public LogJs, public testing::WithParamInterface<LogJsCase> {};

TEST_P(LogJsLine, WritesOneLine) {
  const auto& c = GetParam();
  bridge::log_js(c.level, c.message);
  EXPECT_EQ(logged(), c.expected);
}

// The name generator uses each case's name as the test name, so names have to stay unique and
// usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogJsLine,
    testing::Values(
        LogJsCase{"Plain", "info", "NuvroPrinter listo", "js [info]: NuvroPrinter listo\n"},
        LogJsCase{"LevelTrimmed", "  warn  ", "m", "js [warn]: m\n"},
        LogJsCase{"EmptyLevel", "", "m", "js [info]: m\n"},
        LogJsCase{"BlankLevel", " \t\r\n\v\f ", "m", "js [info]: m\n"},
        LogJsCase{"IdeographicSpaceLevel", "\xE3\x80\x80", "m", "js [info]: m\n"},
        LogJsCase{"UnicodeSpacesAroundLevel",
                  "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A"
                  "debug"
                  "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
                  "m", "js [debug]: m\n"},
        LogJsCase{"ZeroWidthSpaceIsNoWhiteSpace", "\xE2\x80\x8Bx\xE2\x80\x8B", "m",
                  "js [\xE2\x80\x8Bx\xE2\x80\x8B]: m\n"},
        LogJsCase{"InvalidBytesAreNoWhiteSpace", "\xA0x\xC2", "m", "js [\xA0x\xC2]: m\n"},
        LogJsCase{"StrayByteBehindASpaceStays", "x \x80", "m", "js [x \x80]: m\n"},
        LogJsCase{"UpperCaseKept", "ERROR", "m", "js [ERROR]: m\n"},
        LogJsCase{"MixedCaseKept", "Info", "m", "js [Info]: m\n"},
        LogJsCase{"LineBreaksInsideLevelBecomeSpaces", "a\nb\r\nc", "m", "js [a b  c]: m\n"},
        LogJsCase{"LevelCannotForgeAStampedLine", "warn\n[1734300000] js [info]: forged", "m",
                  "js [warn [1734300000] js [info]: forged]: m\n"},
        LogJsCase{"CrLfBecomesTwoSpaces", "error", "uno\r\ndos", "js [error]: uno  dos\n"},
        LogJsCase{"EveryBreakBecomesASpace", "error", "\na\rb\n\n", "js [error]:  a b  \n"},
        LogJsCase{"MessageBlanksKept", "info", "  m\t ", "js [info]:   m\t \n"},
        LogJsCase{"EmptyMessage", "info", "", "js [info]: \n"},
        LogJsCase{"LineSeparatorInMessageKept", "info", "a\xE2\x80\xA8z",
                  "js [info]: a\xE2\x80\xA8z\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogJs, SucceedsWhenTheLogCannotBeWritten) {
  // A plain file sits where the log folder would go, so the write cannot succeed; log_js must
  // still return, and the file must keep its text.
  test_support::write_file(tmp_ / "NUVRO", "in the way");
  bridge::log_js("error", "m");
  EXPECT_EQ(read_file(tmp_ / "NUVRO"), "in the way");
}

}  // namespace
