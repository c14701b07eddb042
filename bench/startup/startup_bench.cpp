// Start-up of the till against the engine's floor and WebKit's MiniBrowser, on the same page
// at the till's address, in the same namespace and the same run:
//
//   scripts/e2e-netns.sh nuvro-startup-bench --nuvro-pos=<path> --floor=<path>
//       [--minibrowser=<path>] [--runs=7] [--settle-ms=1000]
//
// For every program: the wall time from the spawn to the page's first script (and to the
// floor's user script, which runs just before it), and the resident memory of the program's own
// process (VmRSS, in MB of 10^6 bytes) once the page has loaded; medians over the runs, with
// the ratios to the floor.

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
  std::vector<double> first_script_ms, user_script_ms, loaded_ms, rss_mb;
  int failures = 0;
  std::vector<double> load_rss_mb;
  // Where the settled figure lies, one entry a counted run.
  std::vector<bench::ResidentBreakdown> breakdowns;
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
  // bridge has then made its first call, which wakes the engine's script VM in our process).
  const auto load_rss = run->process().rss_kib();
  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  const auto rss = run->process().rss_kib();
  const auto breakdown = bench::read_resident_breakdown(run->process().pid());
  const double started = run->process().started_at_ms();
  run->stop();
  if (!loaded || !rss) {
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
  program.rss_mb.push_back(static_cast<double>(*rss) * 1024.0 / 1e6);
  if (load_rss) program.load_rss_mb.push_back(static_cast<double>(*load_rss) * 1024.0 / 1e6);
  if (breakdown) program.breakdowns.push_back(*breakdown);
}

double kib_to_mb(double kib) {
  return kib * 1024.0 / 1e6;
}

// Median MB of one part (or one file, by its last path element) over a program's runs.
using PartMedians = std::map<std::string, double>;
PartMedians breakdown_medians(const Program& program, bool files) {
  std::map<std::string, std::vector<double>> values;
  for (const auto& run : program.breakdowns) {
    std::map<std::string, double> sums;
    for (const auto& [name, kib] : files ? run.files : run.parts) {
      const auto slash = name.rfind('/');
      sums[files && slash != std::string::npos ? name.substr(slash + 1) : name] += kib;
    }
    for (const auto& [name, kib] : sums) values[name].push_back(kib);
  }
  PartMedians medians;
  for (auto& [name, list] : values) {
    list.resize(program.breakdowns.size(), 0.0);  // a run without the file held none of it
    medians[name] = kib_to_mb(*median(list));
  }
  return medians;
}

// The till's settled memory beside the floor's, part by part, and every file whose resident
// pages differ by 0.1 MB or more.
void print_breakdown(const Program& floor, const Program& till) {
  std::printf("\nSettled RSS by part (medians, MB; files by name, those 0.1 MB or more apart):\n");
  std::printf("%-40s %10s %10s %10s\n", "part", floor.name.c_str(), till.name.c_str(),
              "difference");
  for (const bool files : {false, true}) {
    const auto a = breakdown_medians(floor, files);
    const auto b = breakdown_medians(till, files);
    std::map<std::string, std::pair<double, double>> rows;
    for (const auto& [name, mb] : a) rows[name].first = mb;
    for (const auto& [name, mb] : b) rows[name].second = mb;
    double rest_a = 0, rest_b = 0;
    for (const auto& [name, pair] : rows) {
      const auto [x, y] = pair;
      if (files && std::abs(y - x) < 0.1) {
        rest_a += x;
        rest_b += y;
        continue;
      }
      std::printf("%-40s %10.2f %10.2f %+10.2f\n", name.c_str(), x, y, y - x);
    }
    if (files) {
      std::printf("%-40s %10.2f %10.2f %+10.2f\n", "(every other file)", rest_a, rest_b,
                  rest_b - rest_a);
    }
  }
}

std::string spread(const std::vector<double>& values) {
  if (values.empty()) return "-";
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f-%.0f", *lo, *hi);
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
  const auto floor_first = median(floor.first_script_ms);
  const auto floor_rss = median(floor.rss_mb);
  std::printf(
      "start-up on %s, %d runs each (medians; first script = the page's first script, "
      "user script = the injected script where the program stamps it)\n\n",
      bench::pos_url().c_str(), options.runs);
  std::printf("%-12s %14s %11s %13s %11s %10s %9s %13s %12s %7s\n", "program", "first script",
              "(min-max)", "user script", "load event", "RSS", "(min-max)", "first/floor",
              "RSS - floor", "failed");
  for (const auto& p : programs) {
    const auto first = median(p.first_script_ms);
    const auto rss = median(p.rss_mb);
    std::optional<double> ratio, delta;
    if (first && floor_first) ratio = *first / *floor_first;
    if (rss && floor_rss) delta = *rss - *floor_rss;
    std::printf("%-12s %11s ms %11s %10s ms %8s ms %7s MB %9s %13s %9s MB %7d\n", p.name.c_str(),
                cell(first, "%.1f").c_str(), spread(p.first_script_ms).c_str(),
                cell(median(p.user_script_ms), "%.1f").c_str(),
                cell(median(p.loaded_ms), "%.1f").c_str(), cell(rss, "%.1f").c_str(),
                spread(p.rss_mb).c_str(), cell(ratio, "%.3f").c_str(), cell(delta, "%+.1f").c_str(),
                p.failures);
  }

  print_breakdown(floor, programs[1]);

  const auto floor_load_rss = median(floor.load_rss_mb);
  std::printf("\nRSS as the load event is reported (before the till's first page call):\n");
  for (const auto& p : programs) {
    const auto rss = median(p.load_rss_mb);
    std::optional<double> delta;
    if (rss && floor_load_rss) delta = *rss - *floor_load_rss;
    std::printf("%-12s %7s MB %9s   RSS - floor %9s MB\n", p.name.c_str(),
                cell(rss, "%.1f").c_str(), spread(p.load_rss_mb).c_str(),
                cell(delta, "%+.1f").c_str());
  }

  // The targets: within 1.05 x the floor's start-up, faster than MiniBrowser, and no more than
  // 5 MB (10^6 bytes) of own-process memory above the floor.
  const auto till_first = median(programs[1].first_script_ms);
  const auto till_rss = median(programs[1].rss_mb);
  std::printf("\n");
  auto verdict = [](const char* what, std::optional<bool> met) {
    std::printf("%-44s %s\n", what, !met ? "n/a" : *met ? "met" : "MISSED");
  };
  std::optional<bool> within_floor, beats_minibrowser, memory;
  if (till_first && floor_first) within_floor = *till_first <= 1.05 * *floor_first;
  if (programs.size() > 2) {
    const auto mb_first = median(programs[2].first_script_ms);
    if (till_first && mb_first) beats_minibrowser = *till_first < *mb_first;
  }
  if (till_rss && floor_rss) memory = *till_rss - *floor_rss <= 5.0;
  verdict("start-up within 1.05 x the floor", within_floor);
  verdict("start-up faster than MiniBrowser", beats_minibrowser);
  verdict("own-process memory within 5 MB of the floor", memory);

  for (const auto& p : programs) {
    if (p.failures > 0) return 1;
  }
  return 0;
}
