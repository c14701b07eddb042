/*
 * Asks Windows for the current directory, growing the buffer to the size it reports until the path
 * fits, then converts the wide text to UTF-8.
 */
#include "platform/working_folder.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {

std::optional<std::string> working_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD units = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (units == 0) return std::nullopt;
    // A count below the buffer size means success, with the terminator not counted.
    if (units < buffer.size()) {
      buffer.resize(units);
      return win32::from_wide(buffer);
    }
    buffer.resize(units);  // units is the size needed, the terminator included
  }
}

}  // namespace platform
