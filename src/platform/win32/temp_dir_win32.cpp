#include "platform/temp_dir.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11, and Windows 10 from its 2022 updates) where kernel32 has it: it
// gives SYSTEM's processes a folder of their own. GetTempPathW everywhere else.
GetTempPathFunction temp_path_function() {
  if (const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll")) {
    if (const FARPROC found = ::GetProcAddress(kernel32, "GetTempPath2W")) {
      return reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void*>(found));
    }
  }
  return &::GetTempPathW;
}

}  // namespace

std::string temp_folder() {
  static const GetTempPathFunction get_temp_path = temp_path_function();
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD units = get_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
    // No folder to give: the empty path, so a file is made in the current folder, as a join
    // with an empty base gives.
    if (units == 0) return std::string();
    if (units < buffer.size()) {
      buffer.resize(units);
      return win32::from_wide(buffer);
    }
    buffer.resize(units + 1);
  }
}

}  // namespace platform
