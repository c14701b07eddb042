/*
 * Sends a job to a serial port: opens it, writes every byte with a timeout given to the write
 * call, then drains. Open and write errors get a Spanish prefix and the port id.
 */
#include "printing/serial_transport.h"

#include <chrono>
#include <string>

#include "platform/serial_port.h"

namespace printing {
namespace {

constexpr std::chrono::milliseconds kWriteCallTimeout{8000};
constexpr std::string_view kOpenFailed = "No se pudo abrir ";
constexpr std::string_view kWriteFailed = "No se pudo escribir en ";

common::Unexpected<std::string> failure(std::string_view prefix, std::string_view id,
                                        std::string_view reason) {
  std::string text(prefix);
  text.append(id).append(": ").append(reason);
  return common::fail(std::move(text));
}

}  // namespace

common::Result<void> serial_print(std::string_view id, std::span<const std::uint8_t> job) {
  auto port = platform::SerialPort::open(platform::serial_device_path(id));
  if (!port) return failure(kOpenFailed, id, port.error());
  if (auto written = port->write_all(job, kWriteCallTimeout); !written) {
    return failure(kWriteFailed, id, written.error());
  }
  // The drain result is returned as it stands, without the prefix that open and write failures
  // get.
  return port->drain();
}

}  // namespace printing
