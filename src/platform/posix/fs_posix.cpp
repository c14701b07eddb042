#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return common::fail(system_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return common::fail(system_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // A full disk can show only when the file is closed.
  if (::close(fd) != 0 && errno != EINTR) return common::fail(system_error_text(errno));
  return {};
}

common::Result<void> copy_file_over(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return common::fail(system_error_text(ec.value()));
  return {};
}

}  // namespace platform
