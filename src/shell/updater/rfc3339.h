#pragma once
// RFC 3339 date-times (2026-11-28T09:30:00Z, 2026-11-28T09:30:00.5-05:00), as release
// manifests date their releases.

#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace shell::updater {

struct DateTime {
  int year = 0;  // 0000 to 9999
  unsigned month = 1, day = 1;
  unsigned hour = 0, minute = 0, second = 0;  // a leap second reads as 59.999999999
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC; "Z" and "-00:00" give 0
};

// The failure texts name what went wrong, for example "a character literal was not valid",
// "the 'month' component could not be parsed", "day must be in the range 1..=30" or
// "unexpected trailing characters; the end of input was expected".
common::Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace shell::updater
