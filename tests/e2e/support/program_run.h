#pragma once
// One run of a graphical program (the till, the floor, MiniBrowser) against the test server:
// its own fresh user, its output kept for failure messages, ended when the run goes away.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/result.h"
#include "desktop_env.h"
#include "test_server.h"

namespace e2e {

struct RunSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Set on top of the fresh user's environment; a value of nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  // The program's current folder; empty: the test's own.
  std::filesystem::path working_folder = {};
  // Started with descriptors 0, 1 and 2 closed; its output is then not kept.
  bool without_standard_streams = false;
};

class ProgramRun {
 public:
  // Makes the user's folders below `root` and starts the program as that user. A new root is a
  // fresh user; a root used before keeps its files, so the program meets the same user again.
  static common::Result<ProgramRun> start(const RunSpec& spec, const std::filesystem::path& root,
                                          const std::string& display);

  const DesktopUser& user() const { return user_; }
  ChildProcess& process() { return process_; }
  // The server's wait_for, given up early when the program has ended: nothing more will come.
  std::optional<Report> wait_for(TestServer& server, std::string_view kind,
                                 std::chrono::milliseconds timeout, std::string_view origin = {});
  // The program's standard output and error so far, at most the last `max_bytes`.
  std::string output_tail(std::size_t max_bytes = 4000) const;
  void stop() { process_.stop(); }

 private:
  ProgramRun(DesktopUser user, ChildProcess process, std::filesystem::path output)
      : user_(std::move(user)), process_(std::move(process)), output_(std::move(output)) {}
  DesktopUser user_;
  ChildProcess process_;
  std::filesystem::path output_;
};

}  // namespace e2e
