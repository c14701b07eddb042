#include "platform/file_lock.h"

#include <windows.h>

#include <thread>

#include "platform/win32/file_handle.h"
#include "platform/win32/last_error.h"

namespace platform {

FileLock::~FileLock() {
  // Closing the only handle of the file releases its lock.
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

common::Result<FileLock> lock_file(const std::string& path, std::chrono::milliseconds wait) {
  // Not inheritable (no security attributes), and never what a link at the path points to.
  const HANDLE file = win32::open_entry_itself(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return common::fail(win32::last_error_text());
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  if (auto plain = win32::refuse_link_or_folder(file); !plain) {
    return common::fail(std::move(plain).error());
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
