#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/env.h"
#include "platform/exe_path.h"
#include "platform/fs.h"
#include "platform/program_launch.h"
#include "platform/system_error.h"

extern char** environ;

namespace platform {
namespace {

// Closes on every path out of run_process.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
};

common::Result<void> open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return common::fail(system_error_text(errno));
  pipe.read_end.reset(fds[0]);
  pipe.write_end.reset(fds[1]);
  return {};
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads both pipes as they fill, so a child that writes much to one while we wait on the other
// never stalls; returns when both have closed.
void drain(int out_fd, std::string& out, int err_fd, std::string& err) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  char buffer[65536];
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open_count;
      }
    }
  }
}

std::vector<char*> raw_argv_of(const std::vector<std::string>& argv) {
  std::vector<char*> raw_argv;
  raw_argv.reserve(argv.size() + 1);
  for (const auto& arg : argv) raw_argv.push_back(const_cast<char*>(arg.c_str()));
  raw_argv.push_back(nullptr);
  return raw_argv;
}

}  // namespace

std::vector<std::string> program_search_folders() {
  std::vector<std::string> folders;
  if (auto exe = executable_path()) {
    const auto slash = exe->rfind('/');
    if (slash != std::string::npos) folders.push_back(exe->substr(0, slash == 0 ? 1 : slash));
  }
  if (auto path = get_env("PATH")) {
    std::string_view rest = *path;
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (is_absolute_path(entry)) folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return folders;
}

common::Result<ProcessOutcome> run_process(std::string_view program, ProgramLookup lookup,
                                           const std::vector<std::string>& argv) {
  auto launch = launch_path(program, lookup, argv);
  if (!launch) return common::fail(std::move(launch).error());
  const std::string path = std::move(launch).value();

  Pipe out, err;
  if (auto opened = open_pipe(out); !opened) return common::fail(opened.error());
  if (auto opened = open_pipe(err); !opened) return common::fail(opened.error());

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write_end.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.write_end.get(), STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  std::vector<char*> raw_argv = raw_argv_of(argv);

  pid_t pid = -1;
  // glibc reports a failed exec here (not as a child that exits 127).
  const int spawned =
      ::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, raw_argv.data(), environ);
  if (spawned != 0) return common::fail(system_error_text(spawned));
  // Our copies of the write ends would keep the pipes open after the child has gone.
  out.write_end.reset();
  err.write_end.reset();

  ProcessOutcome outcome;
  drain(out.read_end.get(), outcome.standard_output, err.read_end.get(), outcome.standard_error);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return common::fail(system_error_text(errno));
  }
  outcome.exit_code = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  return outcome;
}

namespace {

// Every descriptor above the standard streams is closed at the exec, whoever opened it and
// however: this process shares sockets and pipes with the web engine's processes. Marking them
// instead of closing them keeps the status pipe working until the exec. Only async-signal-safe
// calls.
void close_above_standard_streams_at_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit limit{};
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? limit.rlim_cur
                          : 65536;
  for (rlim_t fd = 3; fd < last; ++fd) (void)::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// Blocks until `size` bytes have come or the pipe has closed; true when they all came.
bool read_exactly(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

common::Result<ProcessIdentity> start_detached_process(std::string_view program,
                                                       ProgramLookup lookup,
                                                       const std::vector<std::string>& argv) {
  auto launch = launch_path(program, lookup, argv);
  if (!launch) return common::fail(std::move(launch).error());
  const std::string path = std::move(launch).value();
  std::vector<char*> raw_argv = raw_argv_of(argv);

  // The grandchild reports a failed exec through `status`; a successful exec closes it. The
  // middle process tells the grandchild's id through `id`.
  Pipe status, id;
  if (auto opened = open_pipe(status); !opened) return common::fail(opened.error());
  if (auto opened = open_pipe(id); !opened) return common::fail(opened.error());

  // Between fork and exec only async-signal-safe calls: this process has other threads.
  const pid_t middle = ::fork();
  if (middle < 0) return common::fail(system_error_text(errno));
  if (middle == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      close_above_standard_streams_at_exec();
      ::execve(path.c_str(), raw_argv.data(), environ);
      const int error = errno;
      (void)!::write(status.write_end.get(), &error, sizeof error);
      ::_exit(127);
    }
    if (grandchild > 0) (void)!::write(id.write_end.get(), &grandchild, sizeof grandchild);
    // The middle process ends at once, so the program is handed to init and nobody here
    // waits for it.
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  status.write_end.reset();
  id.write_end.reset();
  int middle_status = 0;
  while (::waitpid(middle, &middle_status, 0) < 0) {
    if (errno != EINTR) break;
  }
  pid_t grandchild = -1;
  if (!WIFEXITED(middle_status) || WEXITSTATUS(middle_status) != 0 ||
      !read_exactly(id.read_end.get(), &grandchild, sizeof grandchild)) {
    return common::fail(system_error_text(EAGAIN));
  }
  int exec_error = 0;
  if (read_exactly(status.read_end.get(), &exec_error, sizeof exec_error)) {
    return common::fail(system_error_text(exec_error));
  }
  // A program that has already ended leaves no start time to read.
  const auto id_of_started = static_cast<unsigned long>(grandchild);
  return running_process(id_of_started).value_or(ProcessIdentity{id_of_started, 0});
}

unsigned long current_process_id() {
  return static_cast<unsigned long>(::getpid());
}

}  // namespace platform
