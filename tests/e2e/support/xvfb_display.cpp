#include "xvfb_display.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace e2e {

namespace {

constexpr int kStartTimeoutMs = 15000;

}  // namespace

common::Result<std::unique_ptr<XvfbDisplay>> XvfbDisplay::start(const std::filesystem::path& log,
                                                                const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return common::fail(std::string("pipe: ") + std::strerror(errno));
  LaunchSpec spec;
  spec.program = "/usr/bin/Xvfb";
  // -displayfd: Xvfb itself picks a free number and writes it once it is ready for clients.
  // The namespace's socket folder is its own, so no lock files in the machine's /tmp: a lock
  // left by a killed run would name a process of another pid namespace.
  spec.args = {"-displayfd", std::to_string(kPassedFd),
               "-nolisten",  "tcp",
               "-nolock",    "-noreset",
               "-screen",    "0",
               screen + "x24"};
  const char* path = std::getenv("PATH");
  spec.env = {{"PATH", path ? path : "/usr/bin:/bin"}};
  spec.output = log;
  spec.pass_fd = fds[1];
  auto process = ChildProcess::start(spec);
  close(fds[1]);
  if (!process) {
    close(fds[0]);
    return common::pass_error(process);
  }

  std::string number;
  int waited = 0;
  while (waited < kStartTimeoutMs) {
    pollfd p{fds[0], POLLIN, 0};
    const int r = poll(&p, 1, 100);
    waited += 100;
    if (r <= 0) {
      if (!process->running()) break;
      continue;
    }
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) return common::fail("Xvfb did not start (see " + log.string() + ")");
  return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(std::move(*process), ":" + number));
}

}  // namespace e2e
