#include "platform/exe_path.h"

#include <windows.h>

#include "platform/file_io.h"
#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform {

common::Result<std::string> current_exe_path() {
  // A path that does not fit is cut short and reported with the buffer's full size; grow then.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD units =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (units == 0) return common::fail(win32::last_error_text());
    if (units < buffer.size() && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(units);
      return win32::from_wide(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

common::Result<void> copy_running_executable(const std::string& to) {
  // A running program's file cannot be replaced here, so its path still holds the image.
  auto path = current_exe_path();
  if (!path) return common::fail(std::move(path).error());
  return copy_file_over(*path, to);
}

}  // namespace platform
