#pragma once
// What the update service's tests need of the system, in a file per system
// (system_support_posix.cpp, system_support_win32.cpp): loopback sockets for the peers that
// never answer, and what the tests compare with the till's own view of the running program.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update_service::system {

// A socket of the system's kind, wide enough for either system's handles.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A TCP socket listening on 127.0.0.1:port; kNoSocket when the port cannot be had.
Socket listen_on_loopback(int port);
// The next connection to the listener, waited for at most `wait`: kNoSocket when none came in
// that time; `failed` is set when the listener can take no more.
Socket accept_within(Socket listener, std::chrono::milliseconds wait, bool& failed);
// Sends all of `bytes`; false when the connection takes no more.
bool send_all(Socket socket, std::string_view bytes);
// Ends the connection both ways, as a peer that gives up does; the socket stays open.
void hang_up(Socket socket);
void close_socket(Socket socket);
// For each established connection of this machine to 127.0.0.1:port, the time left until its
// next keepalive probe, or nothing for a connection without keepalive; nothing at all when the
// system does not show its connections' timers.
std::optional<std::vector<std::optional<std::chrono::milliseconds>>> keepalive_timers_to(int port);

// The running test program, as the system names it.
std::string this_program_path();
// The largest resident size of this process so far, in KiB; -1 when the system does not say.
long peak_resident_kib();
// What separates the folders of PATH.
char path_list_separator();
// The operating system's name in the update service's addresses ("linux", "windows").
std::string target_os();
// A program of the tests' own in PowerShell's place, to be copied where the till looks for it.
std::string fake_powershell_path();

}  // namespace update_service::system
