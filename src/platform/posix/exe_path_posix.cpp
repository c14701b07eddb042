#include "platform/exe_path.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::optional<std::string> executable_path() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A full buffer may hold a cut-off path.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

}  // namespace platform
