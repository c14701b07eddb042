// What the update thread and the async runtime cost while the till idles:
//
//   scripts/e2e-netns.sh nuvro-update-idle-bench --nuvro-pos=<path> [--idle-s=60]
//
// The till starts on an idle page; once the page has loaded and the start-up check has logged
// its outcome (the test server answers 204), the context switches of every thread of the till's
// own process are read from /proc/<pid>/task/*/status, again after --idle-s seconds, and the
// differences printed. The update thread and the runtime's threads carry no name of their own,
// so they are the threads other than the main thread named like the process ("nuvro-pos"); a
// thread that wakes up between checks shows voluntary switches there.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/bench_env.h"
#include "support/program_run.h"

namespace {

constexpr std::chrono::milliseconds kLoadTimeout{30000};
constexpr std::chrono::seconds kSettle{2};
constexpr std::string_view kStartupLine = "] sin actualizaciones al abrir";

struct Switches {
  std::string name;
  long voluntary = 0, involuntary = 0;
};

std::string first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::map<long, Switches> read_switches(pid_t pid) {
  std::map<long, Switches> threads;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
    Switches s;
    s.name = first_line(entry.path() / "comm");
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        s.voluntary = std::atol(line.c_str() + 24);
      } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        s.involuntary = std::atol(line.c_str() + 27);
      }
    }
    threads.emplace(std::atol(entry.path().filename().c_str()), s);
  }
  return threads;
}

bool log_has_startup_line(const std::filesystem::path& log) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.size() >= kStartupLine.size() &&
        line.compare(line.size() - kStartupLine.size(), kStartupLine.size(), kStartupLine) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path nuvro_pos;
  int idle_s = 60;
  for (int i = 1; i < argc; ++i) {
    if (auto v = bench::flag_value(argv[i], "--nuvro-pos=")) {
      nuvro_pos = *v;
    } else if (auto v = bench::flag_value(argv[i], "--idle-s=")) {
      idle_s = std::atoi(v->c_str());
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (nuvro_pos.empty() || idle_s < 1) {
    std::fprintf(stderr, "usage: %s --nuvro-pos=<path> [--idle-s=60]\n", argv[0]);
    return 2;
  }
  e2e::ServerOptions server_options;
  server_options.pages_dir = NUVRO_BENCH_PAGES_DIR;
  auto env = bench::Environment::start(argv[0], "nuvro-update-bench", server_options);
  if (!env) return 1;

  env->server().set_update_answers({{.status = 204, .body = {}, .hang = false}});
  env->server().set_scenario("idle");
  auto run = e2e::ProgramRun::start({nuvro_pos, {}, {}}, env->scratch() / "till", env->display());
  if (!run) {
    std::fprintf(stderr, "nuvro-pos: %s\n", run.error().c_str());
    return 1;
  }
  const auto log = run->user().local_app_data / "NUVRO" / "pos-desktop.log";
  const auto loaded = run->wait_for(env->server(), "loaded", kLoadTimeout);
  const auto deadline = std::chrono::steady_clock::now() + kLoadTimeout;
  while (!log_has_startup_line(log) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!loaded || !log_has_startup_line(log)) {
    std::fprintf(stderr, "the page did not load or the start-up check did not end\n%s\n",
                 run->output_tail().c_str());
    return 1;
  }
  std::this_thread::sleep_for(kSettle);

  const pid_t pid = run->process().pid();
  const auto before = read_switches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(idle_s));
  const auto after = read_switches(pid);
  const std::string process_name = first_line("/proc/" + std::to_string(pid) + "/comm");
  run->stop();

  std::printf("idle for %d s after start-up, context switches per thread of nuvro-pos\n\n", idle_s);
  std::printf("%-8s %-16s %-14s %10s %12s\n", "tid", "name", "role", "voluntary", "involuntary");
  long update_and_runtime = 0;
  for (const auto& [tid, end] : after) {
    const auto start = before.find(tid);
    const long voluntary = end.voluntary - (start != before.end() ? start->second.voluntary : 0);
    const long involuntary =
        end.involuntary - (start != before.end() ? start->second.involuntary : 0);
    const bool main_thread = tid == pid;
    const bool ours = !main_thread && end.name == process_name;
    if (ours) update_and_runtime += voluntary;
    std::printf("%-8ld %-16s %-14s %10ld %12ld%s\n", tid, end.name.c_str(),
                main_thread ? "main" : (ours ? "update/runtime" : "engine/GLib"), voluntary,
                involuntary, start == before.end() ? "  (new)" : "");
  }
  std::printf("\nupdate thread and runtime threads: %ld voluntary switches in %d s\n",
              update_and_runtime, idle_s);
  return update_and_runtime == 0 ? 0 : 3;
}
