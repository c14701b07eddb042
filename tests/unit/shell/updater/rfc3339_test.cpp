/*
 * Checks parse_rfc3339, which reads an RFC 3339 timestamp into year, month, day, hour, minute,
 * second, nanosecond and an offset in minutes, or returns a reason text. Successes are checked
 * field by field. Failures compare the reason exactly, which separates a component that could not
 * be read at all from one that was read but is out of range.
 */
#include "shell/updater/rfc3339.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using shell::updater::parse_rfc3339;

TEST(ParseRfc3339, ReadsEveryField) {
  // ".5" gives 500000000 nanoseconds, and "-05:00" gives an offset of -5 × 60 = -300 minutes.
  const auto t = parse_rfc3339("2026-11-28T09:30:00.5-05:00");
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->year, 2026);
  EXPECT_EQ(t->month, 11u);
  EXPECT_EQ(t->day, 28u);
  EXPECT_EQ(t->hour, 9u);
  EXPECT_EQ(t->minute, 30u);
  EXPECT_EQ(t->second, 0u);
  EXPECT_EQ(t->nanosecond, 500'000'000u);
  EXPECT_EQ(t->offset_minutes, -300);
}

TEST(ParseRfc3339, AcceptsTheGrammarsVariants) {
  struct Case {
    std::string_view text;
    std::uint32_t nanosecond;
    int offset_minutes;
  };
  // These inputs are all accepted: lowercase "t" and "z", "-00:00" read as a zero offset, "+23:59"
  // as the largest offset, and fractions longer than nine digits. A leap second "60" is accepted
  // where it falls at 23:59:60 in UTC, including 00:59:60 at +01:00, and it comes back with
  // nanosecond 999999999.
  const Case cases[] = {
      {"2026-11-28T09:30:00Z", 0, 0},
      {"2026-11-28t09:30:00z", 0, 0},
      {"2026-11-28T09:30:00+00:00", 0, 0},
      {"2026-11-28T09:30:00-00:00", 0, 0},
      {"2026-11-28T09:30:00+23:59", 0, 23 * 60 + 59},
      {"2026-11-28T09:30:00.123456789Z", 123'456'789, 0},
      {"2026-11-28T09:30:00.1234567891234Z", 123'456'789, 0},
      {"2024-02-29T00:00:00Z", 0, 0},
      {"2016-12-31T23:59:60Z", 999'999'999, 0},
      {"2017-01-01T00:59:60+01:00", 999'999'999, 60},
  };
  for (const Case& c : cases) {
    const auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error();
    EXPECT_EQ(t->nanosecond, c.nanosecond) << c.text;
    EXPECT_EQ(t->offset_minutes, c.offset_minutes) << c.text;
  }
}

TEST(ParseRfc3339, FailuresSayWhatWasWrong) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  // Wrong widths, a month of 00 or 13, and a missing offset fail while reading. A wrong separator
  // fails as a literal. A day past the month's length fails later with a range that depends on
  // month and year: 30 for November, 28 for February 2025, but a plain 1..=31 for 32 or 00. Second
  // 60 is refused unless it lands on 23:59 in UTC, so 23:59:60+01:00 fails.
  const Case cases[] = {
      {"28/11/2026", "the 'year' component could not be parsed"},
      {"", "the 'year' component could not be parsed"},
      {"2026/11/28T09:30:00Z", "a character literal was not valid"},
      {"2026-13-28T09:30:00Z", "the 'month' component could not be parsed"},
      {"2026-00-28T09:30:00Z", "the 'month' component could not be parsed"},
      {"2026-11-2T09:30:00Z", "the 'day' component could not be parsed"},
      {"2026-11-28 09:30:00Z", "a character literal was not valid"},
      {"2026-11-28", "a character literal was not valid"},
      {"2026-11-28T9:30:00Z", "the 'hour' component could not be parsed"},
      {"2026-11-28T09:3:00Z", "the 'minute' component could not be parsed"},
      {"2026-11-28T09:30Z", "a character literal was not valid"},
      {"2026-11-28T09:30:0Z", "the 'second' component could not be parsed"},
      {"2026-11-28T09:30:00.Z", "the 'subsecond' component could not be parsed"},
      {"2026-11-28T09:30:00", "the 'offset hour' component could not be parsed"},
      {"2026-11-28T09:30:00+5:00", "the 'offset hour' component could not be parsed"},
      {"2026-11-28T09:30:00+24:00", "the 'offset hour' component could not be parsed"},
      {"2026-11-28T09:30:00+0500", "a character literal was not valid"},
      {"2026-11-28T09:30:00+05:60", "the 'offset minute' component could not be parsed"},
      {"2026-11-28T09:30:00Z ", "unexpected trailing characters; the end of input was expected"},
      {"2026-11-28T09:30:00ZZ", "unexpected trailing characters; the end of input was expected"},
      {"2026-11-31T09:30:00Z", "day must be in the range 1..=30, given values of other parameters"},
      {"2025-02-29T09:30:00Z", "day must be in the range 1..=28, given values of other parameters"},
      {"2026-12-32T09:30:00Z", "day must be in the range 1..=31"},
      {"2026-12-00T09:30:00Z", "day must be in the range 1..=31"},
      {"2026-11-28T24:00:00Z", "hour must be in the range 0..=23"},
      {"2026-11-28T09:60:00Z", "minute must be in the range 0..=59"},
      {"2026-11-28T09:30:60Z", "second must be in the range 0..=59"},
      {"2016-12-31T23:59:60+01:00", "second must be in the range 0..=59"},
  };
  for (const Case& c : cases) {
    const auto t = parse_rfc3339(c.text);
    ASSERT_FALSE(t.has_value()) << c.text;
    EXPECT_EQ(t.error(), c.reason) << c.text;
  }
}

}  // namespace
