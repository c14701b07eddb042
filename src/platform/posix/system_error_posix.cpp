#include "platform/system_error.h"

#include <cstring>

namespace platform {
namespace {

// strerror_r is the GNU one (gives the text) or the XSI one (fills the buffer) depending on
// feature macros; these overloads accept either.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* strerror_result(int rc, const char* buffer) {
  return rc == 0 ? buffer : nullptr;
}

}  // namespace

std::string system_message(int errnum) {
  char buffer[256] = {};
  const char* text = strerror_result(::strerror_r(errnum, buffer, sizeof buffer), buffer);
  return std::string(text != nullptr && *text != '\0' ? text : "Unknown error");
}

std::string system_error_text(int errnum) {
  std::string out = system_message(errnum);
  const std::string number = std::to_string(errnum);
  out.append(" (os error ").append(number).append(")");
  return out;
}

}  // namespace platform
