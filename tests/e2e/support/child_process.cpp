/*
 * Starts a program with posix_spawn, with its standard streams, open descriptors, working folder,
 * process group and signal state set, then polls and ends it by pid. start gives the child only
 * spec.env as its environment. running() reaps without blocking and keeps the exit status. stop
 * sends SIGTERM, waits out the grace period, escalates to SIGKILL, then kills the whole group.
 * Moves hand the pid over and leave the source at -1, so only one object ever stops a given child,
 * which the destructor relies on.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "test_server.h"

namespace e2e {

common::Result<ChildProcess> ChildProcess::start(const LaunchSpec& spec) {
  // A program named relative to the harness's folder stays that program in another folder.
  const std::filesystem::path program =
      spec.working_folder.empty() ? spec.program : std::filesystem::absolute(spec.program);
  // argv and envp point into these strings' buffers, so the vectors must outlive the posix_spawn
  // call.
  std::vector<std::string> argv_store{program.string()};
  argv_store.insert(argv_store.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (const auto& [k, v] : spec.env) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = spec.output.empty() ? "/dev/null" : spec.output.string();
  if (spec.without_standard_streams) {
    // With 0, 1 and 2 closed, the child's first opens take those numbers.
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addclose(&actions, fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error shares the output file's open description, so both streams append to one
    // file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Everything else the harness holds open (listening sockets, pipes) stays with the harness.
  if (spec.pass_fd) posix_spawn_file_actions_adddup2(&actions, *spec.pass_fd, kPassedFd);
  // File actions run in order, so the passed descriptor is copied to kPassedFd before everything
  // from the first unused number up is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, spec.pass_fd ? kPassedFd + 1 : kPassedFd);
  // After the opens, so that a relative output path is the harness's.
  if (!spec.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_folder.c_str());
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so the helpers it starts can be ended with it.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask and default handlers for every signal, so the child does not inherit signals the
  // harness blocks or ignores.
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const double at = realtime_ms();
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) {
    return common::fail("cannot start " + spec.program.string() + ": " + std::strerror(rc));
  }
  return ChildProcess(pid, at);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      started_at_ms_(other.started_at_ms_),
      status_(other.status_),
      reaped_(other.reaped_) {
  // The moved-from object holds -1, so its destructor's stop does nothing.
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Any child this object already owns is ended before it takes the other's.
    stop();
    pid_ = other.pid_;
    started_at_ms_ = other.started_at_ms_;
    status_ = other.status_;
    reaped_ = other.reaped_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
}

// waitpid returns the pid once the child has exited, 0 while it runs, and -1 on error; -1 reports
// not running without marking the child reaped.
bool ChildProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return r == 0;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  if (running()) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (running()) {
      kill(pid_, SIGKILL);
      int status = 0;
      // A blocking wait after SIGKILL, so the child is reaped and not left as a zombie.
      if (waitpid(pid_, &status, 0) == pid_) status_ = status;
      reaped_ = true;
    }
  }
  // The group's id is the child's pid; helpers that outlive it still carry it.
  killpg(pid_, SIGKILL);
  // A second stop, or the destructor after stop, then does nothing.
  pid_ = -1;
}

}  // namespace e2e
