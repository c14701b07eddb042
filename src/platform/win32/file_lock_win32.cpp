#include "platform/file_lock.h"

#include <windows.h>

#include <thread>

#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform {

FileLock::~FileLock() {
  // Closing the only handle of the file releases its lock.
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

common::Result<FileLock> lock_file(const std::string& path, std::chrono::milliseconds wait) {
  // No security attributes: the handle is not inheritable. The entry itself is opened, not what
  // a link there points to, and refused when it is one.
  const HANDLE file =
      ::CreateFileW(win32::to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return common::fail(win32::last_error_text());
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return common::fail(win32::last_error_text());
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return common::fail(system_error_text(ERROR_INVALID_PARAMETER));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Its first byte stands for the whole file; a byte past the end can be locked too.
    OVERLAPPED first_byte{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &first_byte)) {
      return lock;
    }
    if (::GetLastError() != ERROR_LOCK_VIOLATION) return common::fail(win32::last_error_text());
    if (std::chrono::steady_clock::now() >= deadline)
      return common::fail(std::string(kLockHeldText));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace platform
