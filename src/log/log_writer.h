#pragma once
// The till's diagnostic log: NUVRO/pos-desktop.log below the local application-data folder.
// A line is "[", whole seconds since 1970 (0 before), "] ", the text as given, a line feed.
// Nothing is reported back: a line that cannot be written is dropped silently.

#include <chrono>
#include <string_view>

namespace logging {

void write_log_line(std::string_view text);

// The same, stamped with the given instant instead of the system clock.
void write_log_line(std::string_view text, std::chrono::system_clock::time_point now);

}  // namespace logging
