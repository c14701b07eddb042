#pragma once
// The system's own text for an error number, with the number appended so that reports stay
// searchable whatever the locale: "No such file or directory (os error 2)".

#include <string>

namespace platform {

std::string system_error_text(int errnum);

}  // namespace platform
