#include "platform/system_error.h"

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// The system's message table holds no message longer than this.
constexpr DWORD kMessageUnits = 2048;

bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<std::uint16_t>(text[i]);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size()) return false;
      const auto next = static_cast<std::uint16_t>(text[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// FormatMessageW from the system's table, inserts ignored, language 0 (Windows picks it by its
// own order); the two fall-back texts when there is no message to give.
std::string format_message(int code) {
  wchar_t buffer[kMessageUnits];
  const DWORD units =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, kMessageUnits, nullptr);
  const std::string number = std::to_string(code);
  if (units == 0) {
    const std::string own = std::to_string(::GetLastError());
    return "OS Error " + number + " (FormatMessageW() returned error " + own + ")";
  }
  const std::wstring_view message(buffer, units);
  if (!is_valid_utf16(message)) {
    return "OS Error " + number + " (FormatMessageW() returned invalid UTF-16)";
  }
  return win32::from_wide(message);
}

}  // namespace

std::string system_message(int errnum) {
  return std::string(common::trim_unicode_whitespace(format_message(errnum)));
}

std::string system_error_text(int errnum) {
  std::string out = format_message(errnum);
  // The table's messages end in a line break; only the end is trimmed.
  const std::string_view trimmed = common::trim_unicode_whitespace(out);
  out.resize(static_cast<std::size_t>(trimmed.data() - out.data()) + trimmed.size());
  out.append(" (os error ").append(std::to_string(errnum)).append(")");
  return out;
}

}  // namespace platform
