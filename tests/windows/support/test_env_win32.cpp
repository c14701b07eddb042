// What the test helpers of unit/support/test_env.h need of Windows.
#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "common/command_line.h"
#include "platform/win32/wide_text.h"
#include "support/test_env.h"
#include "support/win32_test.h"

namespace test_support {

using platform::win32::from_wide;
using platform::win32::to_wide;

std::optional<std::string> env_variable(const std::string& name) {
  const auto value = win32_test::ScopedWideVariable::read(to_wide(name));
  if (!value) return std::nullopt;
  return from_wide(*value);
}

void set_env_variable(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(to_wide(name).c_str(), to_wide(value).c_str());
}

void unset_env_variable(const std::string& name) {
  ::SetEnvironmentVariableW(to_wide(name).c_str(), nullptr);
}

std::string make_temp_folder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return std::string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = L"nuvro-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++) + L"-" + std::to_wstring(random());
    const std::wstring path = (base / name).wstring();
    if (::CreateDirectoryW(path.c_str(), nullptr)) return from_wide(path);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
}

int error_number_already_exists() {
  return ERROR_ALREADY_EXISTS;
}
int error_number_folder_in_the_way() {
  return ERROR_ACCESS_DENIED;
}
int error_number_missing_folder() {
  return ERROR_PATH_NOT_FOUND;
}
int error_number_no_such_file() {
  return ERROR_FILE_NOT_FOUND;
}

namespace {

bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

LoopbackListener::LoopbackListener() {
  if (!winsock_started()) return;
  const SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET) return;
  socket_ = static_cast<std::intptr_t>(handle);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(handle, 256) != 0 ||
      ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (socket_ != -1) ::closesocket(static_cast<SOCKET>(socket_));
}

namespace {

// A handle for the child's standard stream: NUL, or a copy of ours that it may inherit.
HANDLE inheritable_null_device() {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inheritable, OPEN_EXISTING, 0, nullptr);
}

HANDLE inheritable_copy(HANDLE ours) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (ours == nullptr || ours == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), ours, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return copy;
}

// A Windows program, through CreateProcessW.
int run_windows_program_quietly(const std::vector<std::string>& args) {
  const std::wstring application = to_wide(args.front());
  std::wstring command_line = to_wide(common::windows_command_line(
      args.front(), std::vector<std::string>(args.begin() + 1, args.end())));
  const HANDLE null_device = inheritable_null_device();
  if (null_device == INVALID_HANDLE_VALUE) return -1;
  // Errors stay visible, as on POSIX: they tell why a key or a signature was not made.
  const HANDLE error_stream = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device;
  startup.hStdOutput = null_device;
  startup.hStdError = error_stream != INVALID_HANDLE_VALUE ? error_stream : null_device;
  PROCESS_INFORMATION info{};
  // A bare name is looked for as the command line's first word is.
  const bool bare = args.front().find_first_of("\\/:") == std::string::npos;
  const bool created =
      ::CreateProcessW(bare ? nullptr : application.c_str(), command_line.data(), nullptr, nullptr,
                       TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info) != 0;
  ::CloseHandle(null_device);
  if (error_stream != INVALID_HANDLE_VALUE) ::CloseHandle(error_stream);
  if (!created) return -1;
  // Wine starts a Unix program without a handle to wait on.
  if (info.hProcess == nullptr) return -1;
  ::CloseHandle(info.hThread);
  DWORD code = 0;
  const bool ended = ::WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(info.hProcess, &code) != 0;
  ::CloseHandle(info.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

// Wine's own ways out to the build machine; a real Windows has none of them.
template <typename FunctionPointer>
FunctionPointer wine_export(const wchar_t* module, const char* name) {
  const HMODULE handle = ::GetModuleHandleW(module);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<FunctionPointer>(reinterpret_cast<void*>(::GetProcAddress(handle, name)));
}

// Runs a program of the build machine and waits: its exit code, or a negative status when it
// could not start.
using UnixSpawn = LONG(WINAPI*)(char* const* argv, int wait);

// A Unix program under Wine, which gives no process handle for one: ntdll's spawn waits and
// gives the exit code. The program inherits Wine's own Unix streams, so a shell points them
// elsewhere; it answers 126 or 127 for a program it could not start.
int run_unix_program_quietly(UnixSpawn spawn, const std::vector<std::string>& args) {
  std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/null >/dev/null"};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const LONG code = spawn(argv.data(), 1);
  if (code < 0 || code == 126 || code == 127) return -1;
  return static_cast<int>(code);
}

}  // namespace

int run_quietly(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  const auto spawn = wine_export<UnixSpawn>(L"ntdll.dll", "__wine_unix_spawnvp");
  if (spawn != nullptr && args.front().starts_with('/')) {
    return run_unix_program_quietly(spawn, args);
  }
  return run_windows_program_quietly(args);
}

std::string minisign_program() {
  return NUVRO_MINISIGN;
}

std::string path_for_minisign(const std::filesystem::path& path) {
  using ToUnix = char* (*)(const WCHAR*);
  const auto to_unix = wine_export<ToUnix>(L"kernel32.dll", "wine_get_unix_file_name");
  if (to_unix == nullptr) return from_wide(path.wstring());
  char* const unix_name = to_unix(path.wstring().c_str());
  if (unix_name == nullptr) return from_wide(path.wstring());
  std::string name = unix_name;
  ::HeapFree(::GetProcessHeap(), 0, unix_name);
  return name;
}

std::chrono::milliseconds at_once_beside_waiting_transfers(std::chrono::milliseconds limit) {
  return win32_test::running_under_wine() ? limit * 5 : limit;
}

}  // namespace test_support
