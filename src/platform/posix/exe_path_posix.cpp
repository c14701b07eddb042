#include "platform/exe_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/system_error.h"

namespace platform {
namespace {

constexpr const char* kRunningImage = "/proc/self/exe";
// What the kernel appends to the link's target once the file has been unlinked, as a package
// upgrade does when it puts a new file at the program's path.
constexpr std::string_view kDeletedMark = " (deleted)";

bool names_the_running_image(const std::string& path) {
  struct stat named {
  }, running{};
  return ::stat(path.c_str(), &named) == 0 && ::stat(kRunningImage, &running) == 0 &&
         named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

}  // namespace

common::Result<std::string> current_exe_path() {
  // readlink does not say how long the target is; grow until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink(kRunningImage, buffer.data(), buffer.size());
    if (length < 0) return common::fail(system_error_text(errno));
    if (static_cast<std::size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(length));
      // The program's path stays where it was; only a file whose own name ends in the mark
      // keeps it.
      if (path.ends_with(kDeletedMark) && !names_the_running_image(path)) {
        path.resize(path.size() - kDeletedMark.size());
      }
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

common::Result<void> copy_running_executable(const std::string& to) {
  // The image itself, not the file at its path, which may be another program by now.
  return copy_file_over(kRunningImage, to);
}

}  // namespace platform
