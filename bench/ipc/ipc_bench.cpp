// Page-call round trips of the till against the engine's floor for page calls, on the same page
// at the till's address, in the same namespace and the same run:
//
//   scripts/e2e-netns.sh nuvro-ipc-bench --nuvro-pos=<path> --floor=<path> [--runs=5]
//                                         [--page-scripts=<resources folder>]
//
// With --page-scripts, the floor carries the till's own page-side scripts from that folder, so
// both programs run the same page side: the ratios are then the till's host's share alone.
//
// The page (pages/ipc.html) times NuvroPrinter.appVersion() in the till and the bare
// script-message round trip in the floor, one call at a time and in bursts of calls in flight,
// and reports every call's latency. Printed: median and 99th percentile over all calls of all
// runs, calls per second (all calls / all wall time), and the till's ratios to the floor.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/bench_env.h"
#include "support/program_run.h"

namespace {

constexpr std::chrono::milliseconds kRunTimeout{180000};
// One-at-a-time and burst calls per second, as fractions of the floor's.
constexpr double kSequentialTarget = 0.9;
constexpr double kBurstTarget = 0.8;

struct Options {
  std::filesystem::path nuvro_pos, floor;
  std::string page_scripts;  // when given, the floor runs the till's page scripts from there
  int runs = 5;
};

// All calls of one mode over all runs of one program.
struct Mode {
  std::vector<double> latency_us;
  double calls = 0, wall_ms = 0;
  std::map<int, double> round_rates;  // calls per second of each round's run
  double rate() const { return wall_ms > 0 ? calls / wall_ms * 1000.0 : 0; }
};

struct Program {
  std::string name;
  e2e::RunSpec spec;
  Mode sequential, burst;
  int failures = 0;
};

// What the page says about the clock it timed with.
struct ClockSeen {
  double largest_step_ms = 0;
  bool all_isolated = true;
  // "per-call"; "batch" (each one-at-a-time sample a batch's mean); "mixed" when the programs'
  // pages timed differently, which makes their figures incomparable.
  std::string timing;
  int batch_calls = 1;
  int burst_calls = 0, bursts = 0, sequential_calls = 0;
};

// A cross-origin isolated page gets performance.now() in steps of 20 us instead of 1 ms.
void ask_for_isolation(e2e::ServerOptions& options) {
  options.page_headers = {{"Cross-Origin-Opener-Policy", "same-origin"},
                          {"Cross-Origin-Embedder-Policy", "require-corp"}};
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    auto value = [&](std::string_view flag) { return bench::flag_value(argv[i], flag); };
    if (auto v = value("--nuvro-pos=")) {
      options.nuvro_pos = *v;
    } else if (auto v = value("--floor=")) {
      options.floor = *v;
    } else if (auto v = value("--page-scripts=")) {
      options.page_scripts = *v;
    } else if (auto v = value("--runs=")) {
      options.runs = std::atoi(v->c_str());
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return false;
    }
  }
  if (options.nuvro_pos.empty() || options.floor.empty() || options.runs < 1) {
    std::fprintf(stderr, "usage: %s --nuvro-pos=<path> --floor=<path> [--runs=N] "
                 "[--page-scripts=<folder>]\n", argv[0]);
    return false;
  }
  return true;
}

// Nearest rank: the smallest sample with at least `fraction` of all samples at or below it.
double percentile(std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return NAN;
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * sorted.size()));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// Reports come from a page: anything missing or of the wrong type reads as `fallback`.
double number_at(const nlohmann::json& object, const char* key, double fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// Adds one timed block of the page's report to `mode`; false when it is malformed or failed.
bool take_block(const nlohmann::json& block, Mode& mode) {
  if (!block.is_object()) return false;
  auto samples = block.find("lat_us");
  const double calls = number_at(block, "calls", 0), ms = number_at(block, "total_ms", 0);
  if (samples == block.end() || !samples->is_array() || number_at(block, "failures", 1) != 0 ||
      calls <= 0 || ms <= 0) {
    return false;
  }
  for (const auto& sample : *samples) {
    if (!sample.is_number()) return false;
    mode.latency_us.push_back(sample.get<double>());
  }
  mode.calls += calls;
  mode.wall_ms += ms;
  return true;
}

void merge(Mode& into, const Mode& run, int round) {
  into.latency_us.insert(into.latency_us.end(), run.latency_us.begin(), run.latency_us.end());
  into.calls += run.calls;
  into.wall_ms += run.wall_ms;
  into.round_rates[round] = run.rate();
}

// Takes one run's report whole, or nothing of it.
bool take_report(const nlohmann::json& data, int round, Program& program, ClockSeen& clock) {
  if (!data.is_object() || data.contains("error")) return false;
  auto sequential = data.find("sequential");
  auto bursts = data.find("bursts");
  if (sequential == data.end() || bursts == data.end() || !bursts->is_array()) return false;
  Mode run_sequential, run_burst;
  if (!take_block(*sequential, run_sequential)) return false;
  for (const auto& block : *bursts) {
    if (!take_block(block, run_burst)) return false;
  }
  merge(program.sequential, run_sequential, round);
  merge(program.burst, run_burst, round);

  // A page that saw no step at all reports none (JSON has no Infinity): the coarsest guess.
  clock.largest_step_ms = std::max(clock.largest_step_ms, number_at(data, "clock_step_ms", 1));
  auto isolated = data.find("isolated");
  clock.all_isolated = clock.all_isolated && isolated != data.end() && *isolated == true;
  auto timing = data.find("clock");
  const std::string seen =
      timing != data.end() && timing->is_string() ? timing->get<std::string>() : std::string("?");
  clock.timing = clock.timing.empty() || clock.timing == seen ? seen : std::string("mixed");
  clock.batch_calls = static_cast<int>(number_at(data, "batch_calls", 1));
  clock.sequential_calls = static_cast<int>(number_at(*sequential, "calls", 0));
  clock.bursts = static_cast<int>(bursts->size());
  if (!bursts->empty()) clock.burst_calls = static_cast<int>(number_at((*bursts)[0], "calls", 0));
  return true;
}

void measure(Program& program, int round, e2e::TestServer& server,
             const std::filesystem::path& root, const std::string& display, ClockSeen& clock) {
  server.set_scenario("ipc");
  auto run = e2e::ProgramRun::start(program.spec, root, display);
  if (!run) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), run.error().c_str());
    ++program.failures;
    return;
  }
  auto report = run->wait_for(server, "ipc", kRunTimeout);
  run->stop();
  if (!report) {
    std::fprintf(stderr, "%s: the page did not report\n%s\n", program.name.c_str(),
                 run->output_tail().c_str());
    ++program.failures;
    return;
  }
  if (!take_report(report->data, round, program, clock)) {
    std::fprintf(
        stderr, "%s: the page reported a failed run: %.300s\n", program.name.c_str(),
        report->data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    ++program.failures;
  }
}

std::string describe(const ClockSeen& clock) {
  if (clock.timing == "per-call") return "every call timed on its own";
  if (clock.timing == "batch") {
    return "one-at-a-time samples are means of batches of " + std::to_string(clock.batch_calls) +
           " calls, burst latencies single readings of the coarse clock";
  }
  return "the two programs' pages timed differently: the figures do not compare";
}

struct Figures {
  double median_us = NAN, p99_us = NAN, rate = NAN;
};

Figures figures(Mode& mode) {
  std::sort(mode.latency_us.begin(), mode.latency_us.end());
  return {percentile(mode.latency_us, 0.5), percentile(mode.latency_us, 0.99), mode.rate()};
}

std::string spread(const std::map<int, double>& values, const char* format = "%.0f-%.0f") {
  if (values.empty()) return "-";
  const auto [lo, hi] =
      std::minmax_element(values.begin(), values.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; });
  char buf[48];
  std::snprintf(buf, sizeof buf, format, lo->second, hi->second);
  return buf;
}

// The till's calls per second over the floor's, round by round: the two runs of a round are
// seconds apart, so the machine's slower drift cancels out of each ratio.
std::map<int, double> paired_ratios(const Mode& floor_mode, const Mode& till_mode) {
  std::map<int, double> ratios;
  for (const auto& [round, till_rate] : till_mode.round_rates) {
    auto floor_rate = floor_mode.round_rates.find(round);
    if (floor_rate != floor_mode.round_rates.end() && floor_rate->second > 0) {
      ratios[round] = till_rate / floor_rate->second;
    }
  }
  return ratios;
}

double median_of(const std::map<int, double>& values) {
  std::vector<double> sorted;
  for (const auto& [round, value] : values) sorted.push_back(value);
  std::sort(sorted.begin(), sorted.end());
  return percentile(sorted, 0.5);
}

void print_table(const char* title, Mode& floor_mode, Mode& till_mode, double target) {
  const Figures f = figures(floor_mode);
  const Figures t = figures(till_mode);
  std::printf("%s\n", title);
  std::printf("  %-10s %12s %12s %12s %17s\n", "program", "median", "p99", "calls/s",
              "(runs min-max)");
  std::printf("  %-10s %9.1f us %9.1f us %12.0f %17s\n", "floor", f.median_us, f.p99_us, f.rate,
              spread(floor_mode.round_rates).c_str());
  std::printf("  %-10s %9.1f us %9.1f us %12.0f %17s\n", "nuvro-pos", t.median_us, t.p99_us, t.rate,
              spread(till_mode.round_rates).c_str());
  const double rate_ratio = t.rate / f.rate;
  const auto paired = paired_ratios(floor_mode, till_mode);
  std::printf("  nuvro-pos / floor: calls/s %.3f (target >= %.1f: %s), median %.3f, p99 %.3f\n",
              rate_ratio, target, rate_ratio >= target ? "met" : "MISSED",
              t.median_us / f.median_us, t.p99_us / f.p99_us);
  std::printf("  calls/s ratio of each round: median %.3f, %s\n\n", median_of(paired),
              spread(paired, "%.3f-%.3f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) return 2;
  e2e::ServerOptions server_options;
  server_options.pages_dir = NUVRO_BENCH_IPC_PAGES_DIR;
  ask_for_isolation(server_options);
  auto env = bench::Environment::start(argv[0], "nuvro-ipc-bench", server_options);
  if (!env) return 1;

  Program floor{"floor", {options.floor, {bench::pos_url()}, {}}, {}, {}, 0};
  Program till{"nuvro-pos", {options.nuvro_pos, {}, {}}, {}, {}, 0};
  if (!options.page_scripts.empty()) {
    floor.spec.args.insert(floor.spec.args.begin(), "--page-scripts=" + options.page_scripts);
    std::printf("the floor runs the till's page scripts from %s\n", options.page_scripts.c_str());
  }
  ClockSeen clock;
  // Interleaved, so that drift of the machine spreads over both programs alike; every start is
  // a fresh user, and the page warms each program up before it times anything.
  for (int round = 0; round < options.runs; ++round) {
    for (Program* program : {&floor, &till}) {
      const auto root = env->scratch() / (program->name + "-" + std::to_string(round));
      measure(*program, round, env->server(), root, env->display(), clock);
    }
  }

  std::printf("page calls on %s: %d runs of each program, %d failed (floor) and %d (nuvro-pos)\n",
              bench::pos_url().c_str(), options.runs, floor.failures, till.failures);
  std::printf("clock: performance.now(), %s, largest step seen %.3f ms; %s\n\n",
              clock.all_isolated ? "cross-origin isolated" : "NOT cross-origin isolated",
              clock.largest_step_ms, describe(clock).c_str());
  char title[160];
  std::snprintf(title, sizeof title, "one at a time (%d calls per run)", clock.sequential_calls);
  print_table(title, floor.sequential, till.sequential, kSequentialTarget);
  std::snprintf(title, sizeof title, "burst (%d x %d calls in flight per run)", clock.bursts,
                clock.burst_calls);
  print_table(title, floor.burst, till.burst, kBurstTarget);

  return floor.failures > 0 || till.failures > 0 ? 1 : 0;
}
