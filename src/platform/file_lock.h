#pragma once
// An exclusive lock on a file that every process of this user can open, for steps that no two
// processes may take at once.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// The text of a wait that ended while another process still held the lock.
inline constexpr std::string_view kLockHeldText = "the lock is held by another process";

// Held from lock_file until the object is gone, or the process, however it ends.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  friend common::Result<FileLock> lock_file(const std::string& path,
                                            std::chrono::milliseconds wait);

  std::intptr_t handle_;  // a descriptor on POSIX, a HANDLE on Windows
};

// Opens the file at the path, made empty when there is none, and takes its exclusive lock,
// waiting up to `wait` while another process holds it. The open file reaches no child process.
// Fails with the system error text when the file cannot be opened or locked (a link at the path
// is refused), with kLockHeldText when the wait ends first.
common::Result<FileLock> lock_file(const std::string& path, std::chrono::milliseconds wait);

}  // namespace platform
