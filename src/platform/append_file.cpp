// What AppendFile does the same way on every system; opening, appending and closing are the
// system's own (posix/, win32/).
#include "platform/fs.h"

namespace platform {

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

AppendFile::~AppendFile() {
  close();
}

}  // namespace platform
