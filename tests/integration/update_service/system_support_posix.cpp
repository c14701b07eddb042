// What the update service's tests need of a POSIX system.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "system_support.h"

namespace update_service::system {

Socket listen_on_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  // SO_REUSEADDR lets the port be bound again while connections from an earlier run linger in
  // TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On any bind or listen failure the descriptor is closed before kNoSocket is returned, so
  // nothing leaks.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 512) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

Socket accept_within(Socket listener, std::chrono::milliseconds wait, bool& failed) {
  pollfd ready{static_cast<int>(listener), POLLIN, 0};
  // A poll result of 0 means the wait ran out with no connection; that is not a failure.
  const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
  if (polled == 0) return kNoSocket;
  // Error bits on the listener, or a failing poll, mean no further connection can be taken.
  if (polled < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) {
    failed = true;
    return kNoSocket;
  }
  // SOCK_CLOEXEC keeps the accepted socket out of any program this process starts.
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) failed = true;
  return fd < 0 ? kNoSocket : fd;
}

bool send_all(Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error rather than a SIGPIPE that would
    // end the process; short sends loop on the remaining bytes.
    const ssize_t sent = ::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// shutdown ends both directions but leaves the descriptor open, so close_socket is still needed
// afterwards.
void hang_up(Socket socket) {
  ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void close_socket(Socket socket) {
  ::close(static_cast<int>(socket));
}

// /proc/net/tcp: "sl local rem st tx:rx tr:when …", addresses and ports in hexadecimal, the
// timer's kind 2 for keepalive, its time left in hundredths of a second.
std::optional<std::vector<std::optional<std::chrono::milliseconds>>> keepalive_timers_to(int port) {
  std::ifstream table("/proc/net/tcp");
  if (!table) return std::nullopt;
  std::vector<std::optional<std::chrono::milliseconds>> timers;
  std::string line;
  std::getline(table, line);  // the column names
  char remote[32];
  // This is the loopback address as the table writes it; port 8080, for example, gives
  // "0100007F:1F90".
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  constexpr const char* kEstablished = "01";
  constexpr int kKeepaliveTimer = 2;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, rem, state, queues, timer;
    fields >> slot >> local >> rem >> state >> queues >> timer;
    if (rem != remote || state != kEstablished) continue;
    const auto colon = timer.find(':');
    if (colon == std::string::npos) continue;
    // Any other timer kind still adds an empty entry, so there is one entry per matching
    // connection. For example, "02:000001F4" yields 0x1F4 = 500 hundredths, which is 5000 ms.
    if (std::stoi(timer.substr(0, colon), nullptr, 16) != kKeepaliveTimer) {
      timers.emplace_back();
      continue;
    }
    timers.emplace_back(
        std::chrono::milliseconds(std::stoll(timer.substr(colon + 1), nullptr, 16) * 10));
  }
  return timers;
}

std::string this_program_path() {
  // read_symlink resolves the link to the path the system records for the running program.
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // A line such as "VmHWM:    1234 kB" gives 1234: stol skips the leading spaces and stops at "
    // kB".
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
