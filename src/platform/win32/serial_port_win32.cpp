#include "platform/serial_port.h"

#include <windows.h>

#include <algorithm>

#include "platform/system_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/last_error.h"

namespace platform {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr DWORD kBaudRate = CBR_9600;
constexpr BYTE kByteSize = 8;
constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;
constexpr char kErrorChar = 0x00;
constexpr char kEofChar = 0x1A;
// What every write call may take, unless the caller asks for another bound.
constexpr std::chrono::milliseconds kDefaultWriteCallTime{8000};
constexpr DWORD kReadTotalTimeMs = 8000;

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The port's own failures carry the system's message alone, with no number.
common::Unexpected<std::string> last_serial_error() {
  return common::fail(system_message(static_cast<int>(::GetLastError())));
}

common::Unexpected<std::string> last_system_error() {
  return common::fail(win32::last_error_text());
}

// Every setting of a receipt printer's line; the fields not named here stay as the port has
// them.
void set_line(DCB& dcb) {
  dcb.BaudRate = kBaudRate;
  dcb.ByteSize = kByteSize;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
  dcb.XonChar = kXonChar;
  dcb.XoffChar = kXoffChar;
  dcb.ErrorChar = kErrorChar;
  dcb.EofChar = kEofChar;
}

// A write call ends after `per_call` whatever it got out. A read, though nothing reads from a
// receipt printer, returns as soon as a byte is there, or empty after 8 s.
COMMTIMEOUTS timeouts_for(std::chrono::milliseconds per_call) {
  // MAXDWORD would mean no bound at all.
  const auto bound = static_cast<DWORD>(
      std::clamp<std::chrono::milliseconds::rep>(per_call.count(), 1, MAXDWORD - 1));
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kReadTotalTimeMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = bound;
  return timeouts;
}

}  // namespace

std::string serial_device_path(std::string_view port_name) {
  if (!port_name.empty() && port_name.front() == '\\') return std::string(port_name);
  std::string path(kDevicePrefix);
  path.append(port_name);
  return path;
}

common::Result<SerialPort> SerialPort::open(const std::string& device_path) {
  // Not shared: another program that has the port keeps it, and we keep it from others.
  const HANDLE handle =
      win32::create_file(device_path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return last_serial_error();
  // From here the port closes with it on every way out.
  SerialPort port(reinterpret_cast<std::intptr_t>(handle));
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(handle, &dcb)) return last_serial_error();
  set_line(dcb);
  if (!::SetCommState(handle, &dcb)) return last_serial_error();
  COMMTIMEOUTS timeouts = timeouts_for(kDefaultWriteCallTime);
  if (!::SetCommTimeouts(handle, &timeouts)) return last_serial_error();
  return port;
}

void SerialPort::close() {
  if (handle_ != -1) ::CloseHandle(handle_of(handle_));
  handle_ = -1;
}

common::Result<void> SerialPort::write_all(std::span<const std::uint8_t> bytes,
                                           std::chrono::milliseconds per_call) {
  const HANDLE handle = handle_of(handle_);
  if (per_call != kDefaultWriteCallTime) {
    COMMTIMEOUTS timeouts = timeouts_for(per_call);
    if (!::SetCommTimeouts(handle, &timeouts)) return last_system_error();
  }
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return last_system_error();
    if (written == 0) return common::fail(std::string(kWriteZeroText));
    bytes = bytes.subspan(written);
  }
  return {};
}

common::Result<void> SerialPort::drain() {
  if (!::FlushFileBuffers(handle_of(handle_))) return last_system_error();
  return {};
}

}  // namespace platform
