// The till's update watchdog, carried out natively: wait for the till to end, install silently,
// start the new version and put the previous one back when it does not stay up. As the script's
// SilentlyContinue makes it, no step reports anything; the exit code is the only result.

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "commands.h"
#include "platform/file_io.h"
#include "update/watchdog_script.h"

extern char** environ;

namespace standin {
namespace {

using namespace std::chrono_literals;

constexpr int kChecks = 240;
constexpr auto kCheckPause = 500ms;
constexpr auto kStayUp = 30s;
constexpr std::string_view kSilentInstall = "/S";
constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr std::size_t kCommLength = 15;  // what the kernel keeps of a process's name
constexpr std::string_view kNotTheWatchdog =
    "powershell.exe (NUVRO stand-in): the script file is not the till's watchdog script; "
    "nothing was run.";

struct WatchdogCall {
  std::string script;
  std::string installer;
  std::string exe;
  std::string rollback;
};

std::optional<WatchdogCall> parse_watchdog(const Invocation& invocation) {
  const auto& options = update::kWatchdogOptions;
  const auto& args = invocation.args;
  if (args.size() != options.size() + 4) return std::nullopt;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (args[i] != options[i]) return std::nullopt;
  }
  const std::size_t at = options.size();
  return WatchdogCall{args[at], args[at + 1], args[at + 2], args[at + 3]};
}

bool is_watchdog_script(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes == update::watchdog_script();
}

// The file name without its folder and without its extension.
std::string process_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.rfind('.');
  return std::string(path.substr(0, dot));
}

std::optional<std::string> first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// An ended thread or process that its parent has not reaped yet no longer runs.
bool is_zombie(const std::string& proc_dir) {
  const auto stat = first_line(proc_dir + "/stat");
  if (!stat) return true;
  const std::size_t end_of_name = stat->rfind(')');
  return end_of_name == std::string::npos || end_of_name + 2 >= stat->size() ||
         (*stat)[end_of_name + 2] == 'Z' || (*stat)[end_of_name + 2] == 'X';
}

// A thread of the process that still runs. A process whose main thread has ended runs on while
// any other thread does, and holds its executable until the last one has ended: an installer
// started earlier would find the file busy.
std::optional<std::string> live_thread_of(const std::string& proc_dir) {
  DIR* tasks = ::opendir((proc_dir + "/task").c_str());
  if (tasks == nullptr) return std::nullopt;
  std::optional<std::string> live;
  while (const dirent* entry = ::readdir(tasks)) {
    const std::string tid = entry->d_name;
    if (tid.empty() || tid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = proc_dir + "/task/" + tid;
    if (!is_zombie(dir)) {
      live = dir;
      break;
    }
  }
  ::closedir(tasks);
  return live;
}

std::optional<std::string> executable_name_of(const std::string& task_dir) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink((task_dir + "/exe").c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  std::string_view target(buffer, static_cast<std::size_t>(length));
  // An executable that an installer replaced while it ran still names its process.
  if (target.ends_with(kDeletedSuffix)) target.remove_suffix(kDeletedSuffix.size());
  return process_name(target);
}

bool process_of_name_runs(const std::string& name) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
      continue;
    }
    const std::string dir = "/proc/" + pid;
    const auto thread = live_thread_of(dir);
    if (!thread) continue;
    if (const auto exe_name = executable_name_of(*thread)) {
      found = *exe_name == name;
    } else if (const auto comm = first_line(dir + "/comm")) {
      found = *comm == name.substr(0, kCommLength);
    }
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

// The started process, or nothing when it could not be started. It inherits our environment,
// folder and standard streams, and no other descriptor of ours or of the till's.
std::optional<pid_t> start(const std::string& program, std::vector<std::string> args) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  pid_t pid = -1;
  const bool started =
      ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!started) return std::nullopt;
  return pid;
}

void wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool still_runs(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Windows runs any file it is handed; here a file needs its execute bits first.
void make_executable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  ::chmod(path.c_str(), info.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
}

int run_watchdog_steps(const WatchdogCall& call) {
  const std::string name = process_name(call.exe);
  for (int i = 0; i < kChecks; ++i) {
    if (!process_of_name_runs(name)) break;
    std::this_thread::sleep_for(kCheckPause);
  }

  make_executable(call.installer);
  if (const auto installer = start(call.installer, {std::string(kSilentInstall)})) {
    wait_for(*installer);
  }

  // The program runs once: a till that is up already (one that another watchdog started, or
  // one the user started) is left alone, and nothing is put back under it.
  if (process_of_name_runs(name)) return 1;
  const auto process = start(call.exe, {});
  std::this_thread::sleep_for(kStayUp);
  if (process && still_runs(*process)) return 0;

  std::error_code ec;
  if (!process_of_name_runs(name) && std::filesystem::exists(call.rollback, ec)) {
    // Renamed over the program only when whole: a copy cut short by a full disk leaves the
    // release there, which may start, rather than part of the copy, which never does.
    (void)platform::copy_file_over(call.rollback, call.exe);
    make_executable(call.exe);
    start(call.exe, {});
  }
  return 1;
}

}  // namespace

std::optional<int> run_watchdog(const Invocation& invocation) {
  const auto call = parse_watchdog(invocation);
  if (!call) return std::nullopt;
  if (!is_watchdog_script(call->script)) {
    write_line(stderr, kNotTheWatchdog);
    return 1;
  }
  return run_watchdog_steps(*call);
}

}  // namespace standin
