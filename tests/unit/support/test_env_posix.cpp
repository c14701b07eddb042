/*
 * POSIX versions of the system hooks that test_env.h declares. Environment access goes through
 * getenv, setenv and unsetenv, temporary folders come from mkdtemp, and the failures tests provoke
 * map to errno values. The file also gives a loopback listening socket and a program runner built
 * on posix_spawnp. The minisign and slow-transfer hooks return their inputs or the plain command
 * name unchanged.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "test_env.h"

extern char** environ;

namespace test_support {

std::optional<std::string> env_variable(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_env_variable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env_variable(const std::string& name) {
  ::unsetenv(name.c_str());
}

std::string make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvro-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX inside pattern, so on success pattern is the new folder's path. On
  // failure the empty string reports it, which TempDir checks before removing anything.
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

int error_number_already_exists() {
  return EEXIST;
}
int error_number_folder_in_the_way() {
  return EISDIR;
}
int error_number_missing_folder() {
  return ENOENT;
}
// On POSIX, a missing folder in a path and a missing program both give ENOENT.
int error_number_no_such_file() {
  return ENOENT;
}

LoopbackListener::LoopbackListener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  socket_ = fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at 0, so bind picks a free one; getsockname then reads which port it chose.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 256) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // On any failure port_ stays 0, and the open socket is still closed by the destructor.
    return;
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

int run_quietly(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  // The arguments are copied so that argv can hold the non-const char pointers that posix_spawnp
  // takes.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output go to /dev/null; descriptor 2 is not redirected.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp searches PATH for a bare name. environ passes the current environment, including
  // changes a ScopedEnv made.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A failed wait or a child ended by a signal gives -1, the same as a program that never started.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string minisign_program() {
  return "minisign";
}
std::string path_for_minisign(const std::filesystem::path& path) {
  return path.string();
}

std::chrono::milliseconds at_once_beside_waiting_transfers(std::chrono::milliseconds limit) {
  return limit;
}

}  // namespace test_support
