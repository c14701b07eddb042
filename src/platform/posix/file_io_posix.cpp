#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include "platform/fs.h"
#include "platform/posix/write_all.h"
#include "platform/system_error.h"

namespace platform {
namespace {

// Unlinks the new file unless it was renamed into place.
struct PendingFile {
  std::string path;
  int fd = -1;
  bool placed = false;
  ~PendingFile() {
    if (fd >= 0) ::close(fd);
    if (!placed && !path.empty()) ::unlink(path.c_str());
  }
};

// The regular file at `path`, open for reading, and what the system says of it. A folder, a
// device or a pipe at the path is refused rather than waited on.
common::Result<int> open_regular_file(const std::string& path, struct stat& info, int flags = 0) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  if (fd < 0) return common::fail(system_error_text(errno));
  const int kind_error = ::fstat(fd, &info) != 0 ? errno
                         : S_ISDIR(info.st_mode) ? EISDIR
                         : S_ISREG(info.st_mode) ? 0
                                                 : EINVAL;
  if (kind_error != 0) {
    ::close(fd);
    return common::fail(system_error_text(kind_error));
  }
  return fd;
}

// At most `limit` bytes of a regular file; a longer one is refused with EFBIG, unread past that.
common::Result<std::string> read_regular(const std::string& path, int flags, std::size_t limit) {
  struct stat info {};
  auto opened = open_regular_file(path, info, flags);
  if (!opened) return common::fail(opened.error());
  const int fd = *opened;
  std::string content;
  char buffer[4096];
  for (;;) {
    // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
    const std::size_t room = limit - std::min(limit, content.size()) + 1;
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, room));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return common::fail(system_error_text(error));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > limit) {
      ::close(fd);
      return common::fail(system_error_text(EFBIG));
    }
  }
  ::close(fd);
  return content;
}

}  // namespace

common::Result<std::string> read_regular_file(const std::string& path) {
  return read_regular(path, 0, std::numeric_limits<std::size_t>::max() - 1);
}

common::Result<std::string> read_small_regular_file(const std::string& path, std::size_t limit) {
  // O_NOFOLLOW: a link at the path itself fails with ELOOP.
  return read_regular(path, O_NOFOLLOW, limit);
}

namespace {

// Gives the file at `path` what `fill` writes to a new file beside it in the same folder, so
// that at every moment the file holds either its previous content or the new one whole. The new
// file is removed when anything fails.
template <typename Fill>
common::Result<void> replace_with(const std::string& path, Fill&& fill) {
  static std::atomic<unsigned> counter{0};
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  PendingFile pending;
  for (int attempt = 0; pending.fd < 0; ++attempt) {
    // Hidden and unique: two processes replacing the same file never share a new file.
    pending.path = platform::path_join(folder, "." + name + ".new-" + std::to_string(::getpid()) +
                                                   "-" + std::to_string(counter++));
    pending.fd =
        ::open(pending.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (pending.fd >= 0) break;
    const int error = errno;
    if (error != EEXIST || attempt >= 100) {
      pending.path.clear();  // not ours: nothing to remove
      return common::fail(system_error_text(error));
    }
  }
  if (auto filled = fill(pending.fd); !filled) return filled;
  if (::fsync(pending.fd) != 0) return common::fail(system_error_text(errno));
  const int fd = pending.fd;
  pending.fd = -1;
  if (::close(fd) != 0) return common::fail(system_error_text(errno));
  if (::rename(pending.path.c_str(), path.c_str()) != 0) {
    return common::fail(system_error_text(errno));
  }
  pending.placed = true;
  // The rename itself reaches the disk with the folder's entry; without it a power cut could
  // bring back the old name.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Every byte from `from` to `to`, a buffer at a time: an executable is never held in memory.
common::Result<void> copy_bytes(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return common::fail(system_error_text(errno));
    if (got == 0) return {};
    if (auto written = posix::write_all(to, buffer, static_cast<std::size_t>(got)); !written) {
      return written;
    }
  }
}

}  // namespace

common::Result<void> replace_file_atomically(const std::string& path, std::string_view bytes) {
  return replace_with(path,
                      [bytes](int fd) { return posix::write_all(fd, bytes.data(), bytes.size()); });
}

common::Result<void> copy_file_over(const std::string& from, const std::string& to) {
  struct stat info {};
  auto source = open_regular_file(from, info);
  if (!source) return common::fail(source.error());
  const auto copied = replace_with(to, [&](int fd) -> common::Result<void> {
    if (auto copied = copy_bytes(*source, fd); !copied) return copied;
    // The copy keeps the source's rights, its execute bits above all.
    if (::fchmod(fd, info.st_mode & 07777) != 0) return common::fail(system_error_text(errno));
    return {};
  });
  ::close(*source);
  return copied;
}

}  // namespace platform
