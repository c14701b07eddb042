#pragma once
// The system error text of the calling thread's last Win32 error, for the win32 facilities.

#include <windows.h>

#include <string>

#include "platform/system_error.h"

namespace platform::win32 {

inline std::string last_error_text() {
  return system_error_text(static_cast<int>(::GetLastError()));
}

}  // namespace platform::win32
