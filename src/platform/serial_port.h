#pragma once
// Serial ports: the machine's port list, and one port opened for a receipt job at 9600 8N1 with
// no flow control and the modem lines off, held exclusively while it is open.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace platform {

// The ports the system reports, in its order, named as they are opened: a device path on POSIX
// (/dev/ttyUSB0); on Windows a port name (COM3), from the present, working devices of the setup
// classes Ports and Modem, then the serial-device map's names not listed yet. Fails with the
// enumerator's text.
common::Result<std::vector<std::string>> list_serial_ports();

// The device that a port name opens: the name itself when it is a path, else the name in the
// system's device folder (/dev/ on POSIX; \\.\ on Windows, where a name that begins with a
// backslash is the path).
std::string serial_device_path(std::string_view port_name);

class SerialPort {
 public:
  // Opens and configures the device. The error is the system's message alone, without a number.
  static common::Result<SerialPort> open(const std::string& device_path);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Writes every byte. A write call that gets nothing out within `per_call` ends the job with
  // "failed to write whole buffer"; a failing call with the system error text. (Windows opens
  // a port with 8 s for each call and sets another bound only when asked for one.)
  common::Result<void> write_all(std::span<const std::uint8_t> bytes,
                                 std::chrono::milliseconds per_call);
  // Waits until the written bytes have left the port. The error is the system error text.
  common::Result<void> drain();

 private:
  explicit SerialPort(std::intptr_t handle) : handle_(handle) {}
  void close();
  std::intptr_t handle_ = -1;  // the system's own handle of the open port
};

}  // namespace platform
