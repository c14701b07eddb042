#pragma once
// Writing a whole buffer to a descriptor, for the POSIX file facilities.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "common/result.h"
#include "platform/system_error.h"

namespace platform::posix {

// The system error text of the failing call, or kWriteZeroText for a call that wrote nothing.
inline common::Result<void> write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return common::fail(system_error_text(errno));
    if (written == 0) return common::fail(std::string(kWriteZeroText));
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace platform::posix
