// A 64 KiB job through NuvroPrinter.write from the till's page to a pseudo-terminal saved as the
// terminal's printer, beside a bare writer (open, 9600 raw, write, drain, close) sending the
// same bytes to the same pseudo-terminal, turn by turn in the same run:
//
//   scripts/e2e-netns.sh nuvro-serial-bench --nuvro-pos=<path> [--runs=N]
//
// The page times each call with performance.now(); the bare writer is timed here. Both include
// the port's open and close; the till adds the page call, the base64 text and its log lines.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "bench_stats.h"
#include "support/bench_env.h"
#include "support/program_run.h"
#include "support/pty_pair.h"

namespace {

constexpr std::size_t kJobBytes = 64 * 1024;
constexpr int kWarmup = 3;  // as the page's
constexpr int kCalls = 31;  // as the page's
constexpr double kTargetAddedMs = 2.0;

std::vector<std::uint8_t> job() {
  std::vector<std::uint8_t> bytes(kJobBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

bool bare_write(const std::string& port, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios settings{};
  bool ok = ::tcgetattr(fd, &settings) == 0;
  ::cfmakeraw(&settings);
  ::cfsetspeed(&settings, B9600);
  ok = ok && ::tcsetattr(fd, TCSANOW, &settings) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::tcdrain(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path nuvro_pos;
  for (int i = 1; i < argc; ++i) {
    if (auto v = bench::flag_value(argv[i], "--nuvro-pos=")) nuvro_pos = *v;
  }
  if (nuvro_pos.empty()) {
    std::fprintf(stderr, "usage: %s --nuvro-pos=<path>\n", argv[0]);
    return 2;
  }
  e2e::ServerOptions server_options;
  server_options.pages_dir = NUVRO_BENCH_PRINT_PAGES_DIR;
  // A cross-origin isolated page gets performance.now() in steps of 20 us instead of 1 ms.
  server_options.page_headers = {{"Cross-Origin-Opener-Policy", "same-origin"},
                                 {"Cross-Origin-Embedder-Policy", "require-corp"}};
  auto env = bench::Environment::start(argv[0], "nuvro-serial-bench", server_options);
  if (!env) return 1;

  test_support::PtyPair pty(env->scratch().string());
  if (!pty.started()) return std::fprintf(stderr, "socat did not start\n"), 1;
  const auto config = env->scratch() / "config";
  std::filesystem::create_directories(config / "com.nuvro.restaurantpos");
  std::ofstream(config / "com.nuvro.restaurantpos" / "printer.json")
      << R"({"last":")" << pty.port() << R"("})";

  // The printer's end is read all the time, so neither sender waits for a full buffer.
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> received{0};
  std::thread reader([&] {
    while (!stop) received += pty.read(SIZE_MAX, std::chrono::milliseconds(100)).size();
  });

  const auto bytes = job();
  std::vector<double> bare;
  env->server().set_scenario("serial");
  auto run = e2e::ProgramRun::start({nuvro_pos, {}, {{"XDG_CONFIG_HOME", config.string()}}},
                                    env->scratch() / "till", env->display());
  int bare_failures = 0;
  std::optional<e2e::Report> report;
  if (run) {
    for (int i = 0; i < kWarmup + kCalls; ++i) {
      if (!run->wait_for(env->server(), "tick", std::chrono::seconds(60))) break;
      const auto start = bench::Clock::now();
      if (!bare_write(pty.port(), bytes)) ++bare_failures;
      if (i >= kWarmup) bare.push_back(bench::ms_between(start, bench::Clock::now()));
    }
    report = run->wait_for(env->server(), "serial", std::chrono::seconds(60));
    run->stop();
  }
  stop = true;
  reader.join();
  if (!run || !report) {
    std::fprintf(stderr, "the till did not report%s\n", run ? "" : ": it did not start");
    if (run) std::fprintf(stderr, "%s\n", run->output_tail().c_str());
    return 1;
  }
  auto series = [&](const char* key) {
    std::vector<double> values;
    for (const auto& v : report->data.value(key, nlohmann::json::array())) {
      if (v.is_number()) values.push_back(v.get<double>());
    }
    return values;
  };
  const auto till = series("lat_ms");
  const auto engine = series("engine_ms");
  const int till_failures = report->data.value("failures", -1);
  const std::size_t expected = bytes.size() * 2 * (kWarmup + kCalls);
  std::printf(
      "%d jobs of %zu bytes each way; clock %s; %zu of %zu bytes arrived; failures: "
      "till %d, bare %d\n\n",
      kCalls, kJobBytes,
      report->data.value("isolated", false) ? "cross-origin isolated" : "NOT isolated",
      received.load(), expected, till_failures, bare_failures);
  auto row = [](const char* name, const std::vector<double>& values) {
    std::printf("| %-27s | %7.2f ms | %-14s |\n", name, bench::median(values),
                bench::range_text(values, 2).c_str());
  };
  std::printf("| sender                      | median     | range          |\n");
  std::printf("|-----------------------------|-----------:|----------------|\n");
  row("nuvro-pos (write)", till);
  row("bare writer", bare);
  row("engine round trip, no job", engine);
  const double added = bench::median(till) - bench::median(bare);
  const double own = added - bench::median(engine);
  std::printf(
      "\nthe till adds %.2f ms at the median (target <= %.1f ms: %s); of that, the engine's\n"
      "round trip of the job's text is %.2f ms, the rest %.2f ms\n",
      added, kTargetAddedMs, added <= kTargetAddedMs ? "met" : "MISSED", bench::median(engine),
      own);
  return till_failures == 0 && bare_failures == 0 ? 0 : 1;
}
