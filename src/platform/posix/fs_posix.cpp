#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/write_all.h"
#include "platform/system_error.h"

namespace platform {

std::string path_join(std::string_view base, std::string_view part) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
  joined += part;
  return joined;
}

bool is_absolute_path(std::string_view path) {
  return path.starts_with('/');
}

std::optional<std::string> parent_folder(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

bool path_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

namespace {

// Writes every byte, then closes the file whatever happened.
common::Result<void> write_all_and_close(int fd, std::span<const std::uint8_t> bytes) {
  if (auto written = posix::write_all(fd, bytes.data(), bytes.size()); !written) {
    ::close(fd);
    return written;
  }
  // Delayed write errors (a full disk on some file systems) surface only here.
  if (::close(fd) != 0 && errno != EINTR) return common::fail(system_error_text(errno));
  return {};
}

}  // namespace

bool create_dir_all(const std::string& path) {
  return make_dir_all(path).has_value();
}

common::Result<void> make_dir_all(const std::string& path) {
  if (path.empty()) return common::fail(system_error_text(ENOENT));
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    std::string parent = path;
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    const std::size_t slash = parent.rfind('/');
    if (slash != std::string::npos && slash != 0) {
      if (auto made = make_dir_all(parent.substr(0, slash)); !made) return made;
      if (::mkdir(path.c_str(), 0777) == 0) return {};
      error = errno;
    }
  }
  // Judged by the outcome: a folder that was there already, or that another process made
  // meanwhile, is what the caller wants; anything else of that name is in the way.
  struct stat info {};
  if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return common::fail(system_error_text(error));
}

common::Result<void> write_whole_file(const std::string& path,
                                      std::span<const std::uint8_t> bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return common::fail(system_error_text(errno));
  return write_all_and_close(fd, bytes);
}

std::optional<AppendFile> AppendFile::open_regular(const std::string& path) {
  // Opening a FIFO for writing waits for a reader, and opening a device can act on it, so what
  // is plainly no regular file is not opened at all; O_NONBLOCK covers what takes its place
  // between this look and the open, and the look at the open file settles it.
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) return std::nullopt;
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return std::nullopt;
  AppendFile file(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return std::nullopt;
  // A regular file ignores the flag, but nothing after the open should depend on that.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

void AppendFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool AppendFile::append(std::string_view bytes) {
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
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
  return write_all_and_close(fd, bytes);
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

}  // namespace platform
