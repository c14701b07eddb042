// What SerialPort does the same way on every system; opening, writing and closing are the
// system's own (posix/, win32/).
#include "platform/serial_port.h"

namespace platform {

SerialPort::SerialPort(SerialPort&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

SerialPort::~SerialPort() {
  close();
}

}  // namespace platform
