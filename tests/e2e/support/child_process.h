#pragma once
// A program the harness starts and ends: the till, the floor, MiniBrowser, Xvfb.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace e2e {

inline constexpr int kPassedFd = 3;

struct LaunchSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  // The whole environment of the child: nothing of the harness's own leaks in.
  std::map<std::string, std::string> env;
  // Standard output and error both go here (appended); empty: /dev/null.
  std::filesystem::path output;
  // The child's current folder; empty: the harness's own. A relative program is still the
  // one the harness names.
  std::filesystem::path working_folder;
  // A descriptor the child gets as descriptor 3 (kPassedFd), e.g. the write end of Xvfb's
  // -displayfd pipe; the child inherits no other descriptor but 0, 1 and 2.
  std::optional<int> pass_fd;
  // The child starts with descriptors 0, 1 and 2 closed, as some launchers start programs;
  // `output` is then not used.
  bool without_standard_streams = false;
};

class ChildProcess {
 public:
  static common::Result<ChildProcess> start(const LaunchSpec& spec);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // CLOCK_REALTIME in ms just before the spawn.
  double started_at_ms() const { return started_at_ms_; }
  bool running();
  // The exit status as waitpid gave it, once the child has ended.
  std::optional<int> wait_status() const { return status_; }
  // SIGTERM, up to `grace` for the child to end, then SIGKILL; then every process still in the
  // child's process group (its helpers) is killed as well.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

 private:
  ChildProcess(pid_t pid, double started_at_ms) : pid_(pid), started_at_ms_(started_at_ms) {}
  pid_t pid_ = -1;
  double started_at_ms_ = 0;
  std::optional<int> status_;
  bool reaped_ = false;
};

}  // namespace e2e
