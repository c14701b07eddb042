#include "platform/exe_path.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/system_error.h"

namespace platform {

common::Result<std::string> current_executable_path() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0) return common::fail(system_error_text(errno));
  // A full buffer may hold a cut-off path.
  if (length == 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    return common::fail(system_error_text(ENAMETOOLONG));
  }
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

std::optional<std::string> executable_path() {
  auto path = current_executable_path();
  if (!path) return std::nullopt;
  return std::move(path).value();
}

}  // namespace platform
