// What the update service's tests need of a POSIX system.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "system_support.h"

namespace update_service::system {

Socket listen_on_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 512) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

Socket accept_within(Socket listener, std::chrono::milliseconds wait, bool& failed) {
  pollfd ready{static_cast<int>(listener), POLLIN, 0};
  const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
  if (polled == 0) return kNoSocket;
  if (polled < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) {
    failed = true;
    return kNoSocket;
  }
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) failed = true;
  return fd < 0 ? kNoSocket : fd;
}

void hang_up(Socket socket) {
  ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void close_socket(Socket socket) {
  ::close(static_cast<int>(socket));
}

std::string this_program_path() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

char path_list_separator() {
  return ':';
}

std::string target_os() {
  return "linux";
}

std::string fake_powershell_path() {
  return NUVRO_FAKE_POWERSHELL;
}

}  // namespace update_service::system
