#include "platform/serial_port.h"

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace platform {
namespace {

constexpr std::string_view kDeviceFolder = "/dev/";

void release_port(int fd) {
  // TIOCEXCL stays on the terminal while other openers keep it open; give it up with the port.
  (void)::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

common::Unexpected<std::string> fail_closing(int fd, int error, bool ours = true) {
  if (ours) {
    release_port(fd);
  } else {
    ::close(fd);
  }
  return common::fail(system_message(error));
}

void set_line(termios& settings) {
  ::cfmakeraw(&settings);
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
}

}  // namespace

common::Result<std::vector<std::string>> list_serial_ports() {
  sp_port** ports = nullptr;
  if (::sp_list_ports(&ports) != SP_OK) {
    char* message = ::sp_last_error_message();
    std::string text = message != nullptr ? message : "serial port enumeration failed";
    ::sp_free_error_message(message);
    return common::fail(std::move(text));
  }
  std::vector<std::string> names;
  for (sp_port** port = ports; *port != nullptr; ++port) {
    const char* name = ::sp_get_port_name(*port);
    names.emplace_back(name != nullptr ? name : "");
  }
  ::sp_free_port_list(ports);
  return names;
}

std::string serial_device_path(std::string_view port_name) {
  if (!port_name.empty() && port_name.front() == '/') return std::string(port_name);
  std::string path(kDeviceFolder);
  path.append(port_name);
  return path;
}

common::Result<SerialPort> SerialPort::open(const std::string& device_path) {
  // Non-blocking so that the open does not wait for carrier; the writes stay non-blocking too,
  // since only a poll can bound a write call on a terminal by time.
  const int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return common::fail(system_message(errno));
  // Two locks, because neither covers every other opener: TIOCEXCL turns away every later open
  // of the terminal except by root; flock is seen by every opener that also locks, root included.
  // Root passes another program's TIOCEXCL; refuse its port all the same, and never clear its
  // claim when ours ends.
  int held = 0;
  if (::ioctl(fd, TIOCGEXCL, &held) == 0 && held != 0) return fail_closing(fd, EBUSY, false);
  if (::ioctl(fd, TIOCEXCL) != 0) return fail_closing(fd, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail_closing(fd, errno);
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return fail_closing(fd, errno);
  set_line(settings);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return fail_closing(fd, errno);
  // Both modem lines off. A port without modem lines (a pseudo-terminal) has none to drop.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY) return fail_closing(fd, errno);
  return SerialPort(fd);
}

void SerialPort::close() {
  if (handle_ >= 0) release_port(static_cast<int>(handle_));
  handle_ = -1;
}

common::Result<void> SerialPort::write_all(std::span<const std::uint8_t> bytes,
                                           std::chrono::milliseconds per_call) {
  const int fd = static_cast<int>(handle_);
  using Clock = std::chrono::steady_clock;
  while (!bytes.empty()) {
    // One write call: as many bytes as the port takes until the time is up.
    const auto deadline = Clock::now() + per_call;
    std::size_t written_in_call = 0;
    while (!bytes.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd watch{fd, POLLOUT, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return common::fail(system_error_text(errno));
      if (ready == 0) break;
      const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (written < 0) return common::fail(system_error_text(errno));
      written_in_call += static_cast<std::size_t>(written);
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    if (written_in_call == 0) return common::fail(std::string(kWriteZeroText));
  }
  return {};
}

common::Result<void> SerialPort::drain() {
  while (::tcdrain(static_cast<int>(handle_)) != 0) {
    if (errno != EINTR) return common::fail(system_error_text(errno));
  }
  return {};
}

}  // namespace platform
