/*
 * Starts a program as a fresh desktop user below a given root, with the caller's variables laid
 * over that user's environment and its output appended to a file in the root. Reports are then
 * awaited through the test server in short slices, so that a program which has ended stops the
 * wait early.
 */
#include "program_run.h"

#include <fstream>
#include <sstream>

namespace e2e {

common::Result<ProgramRun> ProgramRun::start(const RunSpec& spec, const std::filesystem::path& root,
                                             const std::string& display) {
  auto user = make_desktop_user(root, display);
  if (!user) return common::pass_error(user);
  // Applied after make_desktop_user, so a nullopt can remove even a variable the fresh user sets,
  // such as PATH or DISPLAY.
  for (const auto& [name, value] : spec.env) {
    if (value) {
      user->env[name] = *value;
    } else {
      user->env.erase(name);
    }
  }
  LaunchSpec launch;
  launch.program = spec.program;
  launch.args = spec.args;
  launch.env = user->env;
  // output_tail reads back this same file, kept in output_.
  launch.output = root / "output.txt";
  launch.working_folder = spec.working_folder;
  launch.without_standard_streams = spec.without_standard_streams;
  auto process = ChildProcess::start(launch);
  if (!process) return common::pass_error(process);
  return ProgramRun(std::move(*user), std::move(*process), launch.output);
}

std::optional<Report> ProgramRun::wait_for(TestServer& server, std::string_view kind,
                                           std::chrono::milliseconds timeout,
                                           std::string_view origin) {
  constexpr std::chrono::milliseconds kSlice{100};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto report = server.wait_for(kind, kSlice, origin)) return report;
    // One more slice after the end picks up a report the program posted just before it exited.
    if (!process_.running()) return server.wait_for(kind, kSlice, origin);
  }
  return std::nullopt;
}

std::string ProgramRun::output_tail(std::size_t max_bytes) const {
  std::ifstream in(output_, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  // For example, 5000 bytes with the default 4000 give "..." and then the last 4000 bytes, 4003 in
  // all.
  if (text.size() > max_bytes) text = "..." + text.substr(text.size() - max_bytes);
  return text;
}

}  // namespace e2e
