#include "platform/fs.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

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

}  // namespace platform
