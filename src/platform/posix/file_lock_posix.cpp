/*
 * Gives FileLock its POSIX form: flock on a descriptor the lock owns, so closing that descriptor
 * releases the lock. lock_file retries a non-blocking flock every 10 ms until it holds, fails for
 * another reason, or passes its deadline.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/system_error.h"

namespace platform {

FileLock::~FileLock() {
  // Closing the only descriptor of the open file releases its lock.
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

common::Result<FileLock> lock_file(const std::string& path, std::chrono::milliseconds wait) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return common::fail(system_error_text(errno));
  // Wrapped at once, so every failed return below closes the descriptor.
  FileLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return common::fail(system_error_text(errno));
    // With a zero wait, the lock is tried exactly once.
    if (std::chrono::steady_clock::now() >= deadline)
      return common::fail(std::string(kLockHeldText));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lock;
}

}  // namespace platform
