/*
 * Parses one RFC 3339 date-time into a DateTime by consuming a string_view from the front. Each
 * helper takes digits or a literal and advances the view, so the fields must be read strictly in
 * text order. Shape faults are reported as soon as they are met. Calendar and clock ranges are
 * checked only once the whole text, offset included, has been consumed, and a valid leap second is
 * folded into the last nanosecond of its minute.
 */
#include "shell/updater/rfc3339.h"

#include <string>

namespace shell::updater {
namespace {

constexpr std::string_view kInvalidLiteral = "a character literal was not valid";
constexpr std::string_view kTrailing =
    "unexpected trailing characters; the end of input was expected";

std::string invalid_component(std::string_view name) {
  return "the '" + std::string(name) + "' component could not be parsed";
}

std::string out_of_range(std::string_view name, unsigned low, unsigned high) {
  return std::string(name) + " must be in the range " + std::to_string(low) +
         "..=" + std::to_string(high);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Exactly `count` digits from the front of `text`.
bool take_digits(std::string_view& text, std::size_t count, unsigned& value) {
  // On failure the view is left where it was, but value may already hold a partial number, so
  // callers treat a false return as the end of parsing.
  if (text.size() < count) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_digit(text[i])) return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  text.remove_prefix(count);
  return true;
}

// Accepts either of two characters, so 'T'/'t' and 'Z'/'z' share one helper; plain literals pass
// the same character twice.
bool take_char(std::string_view& text, char upper, char lower) {
  if (text.empty() || (text.front() != upper && text.front() != lower)) return false;
  text.remove_prefix(1);
  return true;
}

bool is_leap_year(int year) {
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12, which parse_rfc3339 checks before any call; February of a
  // leap year gives 29.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Whether hh:mm in local time, shifted by the offset, falls on 23:59 UTC of the month's last
// day: the only place a leap second can stand.
bool is_leap_second_minute(const DateTime& t) {
  // Subtracting the eastward offset turns local minutes into UTC: 01:29 at +01:30 gives 89 - 90 =
  // -1, which wraps to 1439 (23:59) on the previous UTC day.
  int minutes = static_cast<int>(t.hour * 60 + t.minute) - t.offset_minutes;
  int day_shift = 0;
  if (minutes < 0) minutes += 1440, day_shift = -1;
  if (minutes >= 1440) minutes -= 1440, day_shift = 1;
  if (minutes != 23 * 60 + 59) return false;
  const unsigned last = days_in_month(t.year, t.month);
  if (day_shift == 0) return t.day == last;
  if (day_shift == 1) return t.day + 1 == last;
  // The previous day in UTC is the last of a month exactly when this is the first.
  return t.day == 1;
}

}  // namespace

common::Result<DateTime> parse_rfc3339(std::string_view text) {
  DateTime t;
  unsigned value = 0;
  const auto literal = [&text](char upper, char lower) { return take_char(text, upper, lower); };

  // Exactly four digits, so years run 0000 to 9999. A fifth digit fails at the next literal:
  // "20261-…" reads 2026, then finds '1' where '-' belongs.
  if (!take_digits(text, 4, value)) return common::fail(invalid_component("year"));
  t.year = static_cast<int>(value);
  if (!literal('-', '-')) return common::fail(std::string(kInvalidLiteral));
  // The month's range is checked here, early, because days_in_month indexes its table by month
  // before the day check below.
  if (!take_digits(text, 2, t.month) || t.month < 1 || t.month > 12) {
    return common::fail(invalid_component("month"));
  }
  if (!literal('-', '-')) return common::fail(std::string(kInvalidLiteral));
  // The day is only read here; its range depends on year and month and is checked after the whole
  // text is consumed.
  if (!take_digits(text, 2, t.day)) return common::fail(invalid_component("day"));
  if (!literal('T', 't')) return common::fail(std::string(kInvalidLiteral));
  if (!take_digits(text, 2, t.hour)) return common::fail(invalid_component("hour"));
  if (!literal(':', ':')) return common::fail(std::string(kInvalidLiteral));
  if (!take_digits(text, 2, t.minute)) return common::fail(invalid_component("minute"));
  if (!literal(':', ':')) return common::fail(std::string(kInvalidLiteral));
  if (!take_digits(text, 2, t.second)) return common::fail(invalid_component("second"));

  if (literal('.', '.')) {
    if (text.empty() || !is_digit(text.front())) {
      return common::fail(invalid_component("subsecond"));
    }
    // Each digit is weighted by scale, starting at 10^8: ".5" gives 500000000 and ".123" gives
    // 123000000.
    std::uint32_t scale = 100'000'000;
    while (!text.empty() && is_digit(text.front())) {
      t.nanosecond += static_cast<std::uint32_t>(text.front() - '0') * scale;
      scale /= 10;  // digits past the ninth add nothing
      text.remove_prefix(1);
    }
  }

  // Anything but Z or z needs a sign, two-digit hour, colon and two-digit minute: "-05:30" gives
  // offset_minutes -330.
  if (!literal('Z', 'z')) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) {
      return common::fail(invalid_component("offset hour"));
    }
    const bool west = text.front() == '-';
    text.remove_prefix(1);
    unsigned offset_hour = 0, offset_minute = 0;
    if (!take_digits(text, 2, offset_hour) || offset_hour > 23) {
      return common::fail(invalid_component("offset hour"));
    }
    if (!literal(':', ':')) return common::fail(std::string(kInvalidLiteral));
    if (!take_digits(text, 2, offset_minute) || offset_minute > 59) {
      return common::fail(invalid_component("offset minute"));
    }
    const int offset = static_cast<int>(offset_hour * 60 + offset_minute);
    t.offset_minutes = west ? -offset : offset;
  }
  // Leftover text fails before any range check, so "2026-02-30T00:00:00Zx" reports trailing
  // characters rather than the day.
  if (!text.empty()) return common::fail(std::string(kTrailing));

  const unsigned last_day = days_in_month(t.year, t.month);
  if (t.day < 1 || t.day > last_day) {
    std::string reason = out_of_range("day", 1, last_day);
    // Only shorter months add the suffix: "2026-02-30" fails with "day must be in the range
    // 1..=28, given values of other parameters".
    if (last_day != 31) reason += ", given values of other parameters";
    return common::fail(std::move(reason));
  }
  // Two digits allow up to 99, so hours and minutes are bounded here rather than while reading.
  if (t.hour > 23) return common::fail(out_of_range("hour", 0, 23));
  if (t.minute > 59) return common::fail(out_of_range("minute", 0, 59));
  // Second 60 is accepted only in the minute before midnight UTC on a month's last day, where it
  // becomes 59.999999999; anywhere else it falls through to the range failure below.
  if (t.second == 60 && is_leap_second_minute(t)) {
    t.second = 59;
    t.nanosecond = 999'999'999;
  }
  if (t.second > 59) return common::fail(out_of_range("second", 0, 59));
  return t;
}

}  // namespace shell::updater
