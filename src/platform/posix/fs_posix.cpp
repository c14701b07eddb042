#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <system_error>

#include "platform/posix/write_all.h"
#include "platform/system_error.h"

namespace platform {

std::string path_join(std::string_view base, std::string_view part) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
  joined += part;
  return joined;
}

bool path_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool create_dir_all(const std::string& path) {
  if (path.empty()) return false;
  try {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Judged by the outcome: a folder that was there already, or that another process made
    // meanwhile, is what the caller wants.
    return std::filesystem::is_directory(path, ec);
  } catch (...) {
    return false;
  }
}

namespace {

constexpr int kPrivateFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// O_EXCL makes the file ours or fails: it never opens what is there, a link included.
int create_exclusively(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), kPrivateFileFlags, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

common::Result<void> write_private_file(const std::string& path,
                                        std::span<const std::uint8_t> bytes) {
  int fd = create_exclusively(path);
  if (fd < 0 && errno == EEXIST) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return common::fail(system_error_text(errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      return common::fail(system_error_text(EEXIST));
    }
    if (::unlink(path.c_str()) != 0) return common::fail(system_error_text(errno));
    fd = create_exclusively(path);
  }
  if (fd < 0) return common::fail(system_error_text(errno));

  if (auto written = posix::write_all(fd, bytes.data(), bytes.size()); !written) {
    ::close(fd);
    return written;
  }
  // Delayed write errors (a full disk on some file systems) surface only here.
  if (::close(fd) != 0 && errno != EINTR) return common::fail(system_error_text(errno));
  return {};
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

}  // namespace platform
