#include "platform/exe_path.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/system_error.h"

namespace platform {

common::Result<std::string> current_exe_path() {
  // readlink does not say how long the target is; grow until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return common::fail(system_error_text(errno));
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
