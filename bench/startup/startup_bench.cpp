// Start-up of the till against the engine's floor and WebKit's MiniBrowser, on the same page
// at the till's address, in the same namespace and the same run:
//
//   scripts/e2e-netns.sh nuvro-startup-bench --nuvro-pos=<path> --floor=<path>
//       [--minibrowser=<path>] [--runs=7] [--settle-ms=1000]
//
// For every program: the wall time from the spawn to the page's first script (and to the
// floor's user script, which runs just before it), and the memory of the program's own process
// (in MB of 10^6 bytes) as the page's load event is reported and once it has settled: resident
// (RSS), and what the process alone holds, its anonymous and its privately written pages; the
// settled figures by part, the till beside the floor. Medians over the runs, with the ratios and
// differences to the floor.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "resident_breakdown.h"
#include "support/bench_env.h"
#include "support/program_run.h"

namespace {

constexpr std::chrono::milliseconds kLoadTimeout{30000};
constexpr const char* kDefaultMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser";

struct Options {
  std::filesystem::path nuvro_pos, floor, minibrowser = kDefaultMiniBrowser;
  int runs = 7;
  int settle_ms = 1000;
};

struct Program {
  std::string name;
  e2e::RunSpec spec;
  // The till's runs count only when its bridge had run before the page's first script.
  bool has_bridge = false;
  std::vector<double> first_script_ms, user_script_ms, loaded_ms;
  int failures = 0;
  // One entry a counted run: as the load event is reported, and settled.
  std::vector<bench::ResidentBreakdown> at_load, settled;
};

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    auto value = [&](std::string_view flag) { return bench::flag_value(argv[i], flag); };
    if (auto v = value("--nuvro-pos=")) {
      options.nuvro_pos = *v;
    } else if (auto v = value("--floor=")) {
      options.floor = *v;
    } else if (auto v = value("--minibrowser=")) {
      options.minibrowser = *v;
    } else if (auto v = value("--runs=")) {
      options.runs = std::atoi(v->c_str());
    } else if (auto v = value("--settle-ms=")) {
      options.settle_ms = std::atoi(v->c_str());
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return false;
    }
  }
  if (options.nuvro_pos.empty() || options.floor.empty() || options.runs < 1 ||
      options.settle_ms < 0) {
    std::fprintf(stderr,
                 "usage: %s --nuvro-pos=<path> --floor=<path> [--minibrowser=<path>] "
                 "[--runs=N] [--settle-ms=MS]\n",
                 argv[0]);
    return false;
  }
  return true;
}

// One start of `program` as a fresh user; `record` false for the warm-up run.
void measure(Program& program, e2e::TestServer& server, const std::filesystem::path& root,
             const std::string& display, int settle_ms, bool record) {
  server.set_scenario("startup");
  auto run = e2e::ProgramRun::start(program.spec, root, display);
  if (!run) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), run.error().c_str());
    ++program.failures;
    return;
  }
  auto loaded = run->wait_for(server, "loaded", kLoadTimeout);
  // Sampled twice: as the load event is reported, and once the page has settled (the till's
  // bridge has then made its first call, which wakes the engine's script VM in our process, and
  // the update thread has made its start-up check and given back what it kept of it).
  const auto at_load = bench::read_resident_breakdown(run->process().pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  const auto settled = bench::read_resident_breakdown(run->process().pid());
  const double started = run->process().started_at_ms();
  run->stop();
  if (!loaded || !at_load || !settled) {
    std::fprintf(stderr, "%s: the page did not load\n%s\n", program.name.c_str(),
                 run->output_tail().c_str());
    ++program.failures;
    return;
  }
  if (!record) return;
  const auto& data = loaded->data;
  auto stamp = [&](const char* key) -> std::optional<double> {
    if (!data.is_object() || !data.contains(key) || !data[key].is_number()) return std::nullopt;
    return data[key].get<double>() - started;
  };
  const auto first = stamp("firstScriptAt");
  if (!first) {
    std::fprintf(stderr, "%s: the page sent no time stamp\n", program.name.c_str());
    ++program.failures;
    return;
  }
  const bool bridge = data.contains("bridge") && data["bridge"] == "object";
  if (program.has_bridge && !bridge) {
    std::fprintf(stderr, "%s: the page's first script saw no bridge\n", program.name.c_str());
    ++program.failures;
    return;
  }
  program.first_script_ms.push_back(*first);
  if (const auto user = stamp("userScriptAt")) program.user_script_ms.push_back(*user);
  program.loaded_ms.push_back(loaded->page_time_ms - started);
  program.at_load.push_back(*at_load);
  program.settled.push_back(*settled);
}

double kib_to_mb(double kib) {
  return kib * 1024.0 / 1e6;
}

// The three measures, each read from a part's figures in KiB.
struct Measure {
  const char* name;
  long bench::PartMemory::*kib;
};
constexpr Measure kMeasures[] = {{"RSS", &bench::PartMemory::rss_kib},
                                 {"Anonymous", &bench::PartMemory::anonymous_kib},
                                 {"Private_Dirty", &bench::PartMemory::private_dirty_kib}};

// One measure of the whole process over the runs, in MB.
std::vector<double> totals_mb(const std::vector<bench::ResidentBreakdown>& runs,
                              const Measure& measure) {
  std::vector<double> values;
  for (const auto& run : runs) values.push_back(kib_to_mb(run.total().*measure.kib));
  return values;
}

// Median MB of each measure of one part (or one file, by its last path element) over a
// program's settled runs.
using PartMedians = std::map<std::string, std::array<double, std::size(kMeasures)>>;
PartMedians breakdown_medians(const Program& program, bool files) {
  std::map<std::string, std::array<std::vector<double>, std::size(kMeasures)>> values;
  for (const auto& run : program.settled) {
    std::map<std::string, bench::PartMemory> sums;
    for (const auto& [name, memory] : files ? run.files : run.parts) {
      const auto slash = name.rfind('/');
      sums[files && slash != std::string::npos ? name.substr(slash + 1) : name] += memory;
    }
    for (const auto& [name, memory] : sums) {
      for (std::size_t m = 0; m < std::size(kMeasures); ++m) {
        values[name][m].push_back(static_cast<double>(memory.*kMeasures[m].kib));
      }
    }
  }
  PartMedians medians;
  for (auto& [name, lists] : values) {
    for (std::size_t m = 0; m < std::size(kMeasures); ++m) {
      lists[m].resize(program.settled.size(), 0.0);  // a run without the file held none of it
      medians[name][m] = kib_to_mb(*median(lists[m]));
    }
  }
  return medians;
}

// The till's settled memory beside the floor's, part by part, and every file of which one of
// the measures differs by 0.1 MB or more.
void print_breakdown(const Program& floor, const Program& till) {
  std::printf(
      "\nSettled memory by part (medians, MB; files by name, those 0.1 MB or more apart in any "
      "measure; each measure: %s, %s, difference):\n",
      floor.name.c_str(), till.name.c_str());
  std::printf("%-32s", "part");
  for (const auto& measure : kMeasures) std::printf(" %27s", measure.name);
  std::printf("\n");
  using Medians = std::array<double, std::size(kMeasures)>;
  const auto row = [](const std::string& name, const Medians& x, const Medians& y) {
    std::printf("%-32s", name.c_str());
    for (std::size_t m = 0; m < std::size(kMeasures); ++m) {
      std::printf(" %8.2f %8.2f %+9.2f", x[m], y[m], y[m] - x[m]);
    }
    std::printf("\n");
  };
  for (const bool files : {false, true}) {
    const auto a = breakdown_medians(floor, files);
    const auto b = breakdown_medians(till, files);
    std::map<std::string, std::pair<Medians, Medians>> rows;
    for (const auto& [name, mb] : a) rows[name].first = mb;
    for (const auto& [name, mb] : b) rows[name].second = mb;
    Medians rest_a{}, rest_b{};
    for (const auto& [name, pair] : rows) {
      const auto& [x, y] = pair;
      bool apart = !files;
      for (std::size_t m = 0; m < std::size(kMeasures); ++m) {
        apart = apart || std::abs(y[m] - x[m]) >= 0.1;
      }
      if (apart) {
        row(name, x, y);
        continue;
      }
      for (std::size_t m = 0; m < std::size(kMeasures); ++m) {
        rest_a[m] += x[m];
        rest_b[m] += y[m];
      }
    }
    if (files) row("(every other file)", rest_a, rest_b);
  }
}

std::string spread(const std::vector<double>& values, const char* format = "%.0f-%.0f") {
  if (values.empty()) return "-";
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  char buf[48];
  std::snprintf(buf, sizeof buf, format, *lo, *hi);
  return buf;
}

std::string cell(std::optional<double> value, const char* format) {
  if (!value) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, format, *value);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) return 2;
  e2e::ServerOptions server_options;
  server_options.pages_dir = NUVRO_BENCH_PAGES_DIR;
  auto env = bench::Environment::start(argv[0], "nuvro-bench", server_options);
  if (!env) return 1;

  std::vector<Program> programs;
  auto add = [&programs](std::string name, e2e::RunSpec spec, bool has_bridge) {
    Program program;
    program.name = std::move(name);
    program.spec = std::move(spec);
    program.has_bridge = has_bridge;
    programs.push_back(std::move(program));
  };
  add("floor", {options.floor, {bench::pos_url()}, {}}, false);
  add("nuvro-pos", {options.nuvro_pos, {}, {}}, true);
  if (std::filesystem::exists(options.minibrowser)) {
    add("MiniBrowser", {options.minibrowser, {bench::pos_url()}, {}}, false);
  } else {
    std::fprintf(stderr, "MiniBrowser not found at %s: left out\n", options.minibrowser.c_str());
  }

  // Each program keeps one user across its starts, as a till keeps its profile from one day
  // to the next; a first start that is not counted fills that user's caches (fonts, shaders,
  // the web view's data) and the machine's file cache. The counted runs are interleaved, so
  // that drift of the machine spreads over all programs alike.
  for (int round = 0; round <= options.runs; ++round) {
    for (auto& program : programs) {
      measure(program, env->server(), env->scratch() / program.name, env->display(),
              options.settle_ms, round > 0);
    }
  }

  const Program& floor = programs[0];
  const Program& till = programs[1];
  const auto floor_first = median(floor.first_script_ms);
  std::printf(
      "start-up on %s, %d runs each (medians; first script = the page's first script, "
      "user script = the injected script where the program stamps it)\n\n",
      bench::pos_url().c_str(), options.runs);
  std::printf("%-12s %14s %11s %13s %11s %13s %7s\n", "program", "first script", "(min-max)",
              "user script", "load event", "first/floor", "failed");
  for (const auto& p : programs) {
    const auto first = median(p.first_script_ms);
    std::optional<double> ratio;
    if (first && floor_first) ratio = *first / *floor_first;
    std::printf("%-12s %11s ms %11s %10s ms %8s ms %13s %7d\n", p.name.c_str(),
                cell(first, "%.1f").c_str(), spread(p.first_script_ms).c_str(),
                cell(median(p.user_script_ms), "%.1f").c_str(),
                cell(median(p.loaded_ms), "%.1f").c_str(), cell(ratio, "%.3f").c_str(), p.failures);
  }

  // Each measure of the whole process, median (min-max) and the difference to the floor's.
  const auto print_memory =
      [&programs, &floor](const char* when, std::vector<bench::ResidentBreakdown> Program::*runs) {
        std::printf(
            "\nMemory of the program's own process %s (each measure: median, min-max, median - "
            "floor's; MB):\n",
            when);
        std::printf("%-12s", "program");
        for (const auto& measure : kMeasures) std::printf(" %31s", measure.name);
        std::printf("\n");
        for (const auto& p : programs) {
          std::printf("%-12s", p.name.c_str());
          for (const auto& measure : kMeasures) {
            const auto values = totals_mb(p.*runs, measure);
            const auto value = median(values);
            const auto floor_value = median(totals_mb(floor.*runs, measure));
            std::optional<double> delta;
            if (value && floor_value) delta = *value - *floor_value;
            std::printf(" %8s %13s %8s", cell(value, "%.2f").c_str(),
                        spread(values, "%.1f-%.1f").c_str(), cell(delta, "%+.2f").c_str());
          }
          std::printf("\n");
        }
      };
  print_memory("once settled", &Program::settled);
  print_memory("as the load event is reported (before the till's first page call)",
               &Program::at_load);

  print_breakdown(floor, till);

  // The targets: within 1.05 x the floor's start-up, faster than MiniBrowser, and no more than
  // 3 MB (10^6 bytes) of settled anonymous memory above the floor's: what the till costs the
  // system beyond the engine, not the library pages it shares with every other program.
  const auto till_first = median(till.first_script_ms);
  const auto till_anonymous = median(totals_mb(till.settled, kMeasures[1]));
  const auto floor_anonymous = median(totals_mb(floor.settled, kMeasures[1]));
  std::printf("\n");
  auto verdict = [](const char* what, std::optional<bool> met) {
    std::printf("%-52s %s\n", what, !met ? "n/a" : *met ? "met" : "MISSED");
  };
  std::optional<bool> within_floor, beats_minibrowser, memory;
  if (till_first && floor_first) within_floor = *till_first <= 1.05 * *floor_first;
  if (programs.size() > 2) {
    const auto mb_first = median(programs[2].first_script_ms);
    if (till_first && mb_first) beats_minibrowser = *till_first < *mb_first;
  }
  if (till_anonymous && floor_anonymous) memory = *till_anonymous - *floor_anonymous <= 3.0;
  verdict("start-up within 1.05 x the floor", within_floor);
  verdict("start-up faster than MiniBrowser", beats_minibrowser);
  verdict("settled anonymous memory within 3 MB of the floor", memory);

  for (const auto& p : programs) {
    if (p.failures > 0) return 1;
  }
  return 0;
}
