#include "platform/env.h"

#include <windows.h>

#include "platform/system_error.h"
#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform {

std::optional<std::string> get_env(const char* name) {
  const std::wstring wide_name = win32::to_wide(name);
  std::wstring value(128, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD units = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                  static_cast<DWORD>(value.size()));
    // 0 is both an empty value and a failure; only the error code tells them apart.
    if (units == 0) {
      if (::GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    if (units < value.size()) {
      value.resize(units);
      return win32::from_wide(value);
    }
    value.resize(units);  // too small: units is the size needed, the terminator included
  }
}

common::Result<void> set_env(const char* name, const std::string& value) {
  // The system would keep only the part before a NUL: refuse rather than set another value.
  if (value.find('\0') != std::string::npos) {
    return common::fail(system_error_text(ERROR_INVALID_PARAMETER));
  }
  if (!::SetEnvironmentVariableW(win32::to_wide(name).c_str(), win32::to_wide(value).c_str())) {
    return common::fail(win32::last_error_text());
  }
  return {};
}

std::optional<std::string> local_app_data() {
  // Windows sets the variable for every user session; a process started without it has no
  // place for the till's own data.
  return get_env("LOCALAPPDATA");
}

}  // namespace platform
