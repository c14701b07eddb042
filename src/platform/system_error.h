#pragma once
// The system's own text for an error number, with the number appended so that reports stay
// searchable whatever the locale: "No such file or directory (os error 2)".

#include <string>
#include <string_view>

namespace platform {

std::string system_error_text(int errnum);

// The system's message alone, for reports that carry no number.
std::string system_message(int errnum);

// What a write reports when the system stops taking bytes before all are written.
inline constexpr std::string_view kWriteZeroText = "failed to write whole buffer";

}  // namespace platform
