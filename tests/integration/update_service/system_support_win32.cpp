// What the update service's tests need of Windows.
#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>
// After windows.h, whose types they use.
#include <psapi.h>
#include <ws2tcpip.h>

#include <filesystem>
#include <mutex>

#include "platform/win32/wide_text.h"
#include "system_support.h"

namespace update_service::system {
namespace {

// Built beside the test program.
constexpr const wchar_t* kFakePowerShellName = L"nuvro_windows_fake_powershell.exe";

// Runs WSAStartup for Winsock 2.2 once per process, however many threads call it.
// listen_on_loopback calls this before each socket it makes, so the first listener starts Winsock
// and every later call returns at once.
void start_winsock() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Turns the portable Socket back into the native SOCKET handle. listen_on_loopback and
// accept_within produce Socket values by casting the other way.
SOCKET handle_of(Socket socket) {
  return static_cast<SOCKET>(socket);
}

std::filesystem::path program_path() {
  // Leaves room for an extended-length path. GetModuleFileNameW returns the number of characters
  // it wrote, and the resize trims the string to that count.
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

}  // namespace

// Returns kNoSocket when the socket cannot be created, bound or listened on. On a bind or listen
// failure the handle is closed first. The socket is created non-inheritable, so child processes do
// not hold the port open.
Socket listen_on_loopback(int port) {
  start_winsock();
  const SOCKET listener = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (listener == INVALID_SOCKET) return kNoSocket;
  // Windows lets a second listener take a port that SO_REUSEADDR marks; exclusive use is what
  // POSIX's SO_REUSEADDR leaves in place.
  const BOOL yes = TRUE;
  ::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 512) != 0) {
    ::closesocket(listener);
    return kNoSocket;
  }
  return static_cast<Socket>(listener);
}

// Waits up to `wait` for a pending connection. A timeout returns kNoSocket and leaves `failed` as
// it was. A poll error, an error, hang-up or invalid flag on the listener, or a failed accept sets
// `failed` to true. The caller tells "nothing yet" from "broken" by the flag, which this function
// never sets to false.
Socket accept_within(Socket listener, std::chrono::milliseconds wait, bool& failed) {
  WSAPOLLFD ready{handle_of(listener), POLLRDNORM, 0};
  const int polled = ::WSAPoll(&ready, 1, static_cast<INT>(wait.count()));
  if (polled == 0) return kNoSocket;
  if (polled < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) {
    failed = true;
    return kNoSocket;
  }
  const SOCKET accepted = ::accept(handle_of(listener), nullptr, nullptr);
  if (accepted == INVALID_SOCKET) {
    failed = true;
    return kNoSocket;
  }
  return static_cast<Socket>(accepted);
}

// Loops because one send may take fewer bytes than asked. Returns false on the first error or
// zero-byte send, by which time part of the data may already have gone.
bool send_all(Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = ::send(handle_of(socket), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Shuts both directions so the peer sees the end of the stream, but keeps the handle; close_socket
// must still be called to release it.
void hang_up(Socket socket) {
  ::shutdown(handle_of(socket), SD_BOTH);
}

void close_socket(Socket socket) {
  ::closesocket(handle_of(socket));
}

// Windows shows no socket's keepalive timer.
std::optional<std::vector<std::optional<std::chrono::milliseconds>>> keepalive_timers_to(int) {
  // The port argument is ignored, and every call returns nullopt.
  return std::nullopt;
}

// Narrows the wide module path with from_wide so it can be joined with other std::string paths, as
// in the watchdog's expected arguments.
std::string this_program_path() {
  return platform::win32::from_wide(program_path().wstring());
}

// Converts bytes to KiB by dividing by 1024, so a 52,428,800-byte peak gives 51200. Returns -1
// when GetProcessMemoryInfo fails.
long peak_resident_kib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

// Used to put the test's own bin folder ahead of the inherited PATH.
char path_list_separator() {
  return ';';
}

std::string target_os() {
  return "windows";
}

// Builds the path from the executable's folder rather than the working directory, so the helper is
// found wherever the tests are run from.
std::string fake_powershell_path() {
  return platform::win32::from_wide((program_path().parent_path() / kFakePowerShellName).wstring());
}

}  // namespace update_service::system
