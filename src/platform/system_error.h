#pragma once
// The system's own text for an error number, with the number appended so that reports stay
// searchable whatever the locale: "No such file or directory (os error 2)".

#include <string>
#include <string_view>

namespace platform {

std::string system_error_text(int errnum);

// The text of a write that the system stopped accepting: a call that wrote nothing.
inline constexpr std::string_view kWriteZeroText = "failed to write whole buffer";

}  // namespace platform
