// One raw job to a private cupsd's raw queue through raw_print (the runner, our PowerShell
// stand-in, libcups), beside `lp -o raw` with the same bytes, interleaved run by run.
//   nuvro-spooler-bench [--runs=N] [--bytes=N]

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "platform/process.h"
#include "printing/spooler_transport.h"
#include "support/private_cupsd.h"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_between;
using namespace std::chrono_literals;

// For one sender, one entry for each counted run. call is the milliseconds until the sender
// returned, and delivered is the milliseconds until the listener held the whole job.
struct Series {
  std::vector<double> call, delivered;
};

// Prints the medians and ranges, then the ratios of the medians to base's. For example, a call
// median of 12 ms against 10 ms gives 1.200. The lp row is passed itself as base, so it shows
// 1.000.
void print_row(const char* name, const Series& s, const Series& base) {
  std::printf("| %-10s | %8.1f ms | %-13s | %8.1f ms | %-13s | %5.3f | %5.3f |\n", name,
              median(s.call), bench::range_text(s.call).c_str(), median(s.delivered),
              bench::range_text(s.delivered).c_str(), median(s.call) / median(base.call),
              median(s.delivered) / median(base.delivered));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::size_t bytes = 64 * 1024;
  for (int i = 1; i < argc; ++i) {
    // A missing or non-numeric count gives 0 from atoi, which max raises to one run.
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
    if (std::strncmp(argv[i], "--bytes=", 8) == 0) bytes = std::strtoul(argv[i] + 8, nullptr, 10);
  }

  auto listener = test_support::PrinterListener::start();
  if (!listener) return std::fprintf(stderr, "listener: %s\n", listener.error().c_str()), 1;
  auto cupsd = test_support::PrivateCupsd::start();
  if (!cupsd) return std::fprintf(stderr, "cupsd: %s\n", cupsd.error().c_str()), 1;
  const std::string queue = "Recibos";
  // The raw queue sends its jobs to the listener's port, so both senders' bytes end up at the same
  // place.
  if (auto added = (*cupsd)->add_raw_queue(queue, (*listener)->port()); !added) {
    return std::fprintf(stderr, "lpadmin: %s\n", added.error().c_str()), 1;
  }

  char scratch_pattern[] = "/tmp/nuvro-spooler-bench-XXXXXX";
  const std::string scratch = ::mkdtemp(scratch_pattern);
  ::setenv("CUPS_SERVER", (*cupsd)->socket_path().c_str(), 1);
  ::setenv("LOCALAPPDATA", scratch.c_str(), 1);
  ::setenv("TMPDIR", scratch.c_str(), 1);
  ::setenv("SystemRoot", (scratch + "/no-windows").c_str(), 1);
  // NUVRO_STANDIN_DIR goes ahead of the existing PATH, so programs there are found first. The GNU
  // ?: extension gives an empty string when PATH is unset.
  const std::string path = std::string(NUVRO_STANDIN_DIR) + ":" + (getenv("PATH") ?: "");
  ::setenv("PATH", path.c_str(), 1);

  std::vector<std::uint8_t> job(bytes);
  // Byte i is (i * 31 + 7) mod 256: byte 0 is 7, byte 1 is 38, byte 9 is 30. The same bytes go to
  // a file so that lp sends exactly what raw_print sends.
  for (std::size_t i = 0; i < job.size(); ++i) job[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const std::string job_file = scratch + "/job.bin";
  std::ofstream(job_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
  auto lp = platform::find_program("lp");
  if (!lp) return std::fprintf(stderr, "lp: %s\n", lp.error().c_str()), 1;

  // Counts the jobs that have arrived whole, across both senders and the warm-up. Each measure
  // waits for job number printed + 1 and checks the entry at index printed.
  std::size_t printed = 0;
  auto till_job = [&] { return bool(printing::raw_print(queue, job)); };
  auto lp_job = [&] {
    auto ran = platform::run_process(*lp, platform::ProgramLookup::kPathAsGiven,
                                     {"lp", "-d", queue, "-o", "raw", "-t", "NUVRO POS", job_file});
    return ran && ran->exit_code == 0;
  };
  auto measure = [&](auto&& send, Series* into) {
    const auto start = Clock::now();
    // If the sender fails or a job arrives short, measure returns false and ok stops every later
    // run. A null into means the job is sent and checked but not recorded.
    if (!send()) return false;
    const auto called = Clock::now();
    const auto got = (*listener)->jobs(printed + 1, 30s);
    if (got.size() <= printed || got[printed].size() != job.size()) return false;
    ++printed;
    if (into) {
      into->call.push_back(ms_between(start, called));
      into->delivered.push_back(ms_between(start, Clock::now()));
    }
    return true;
  };

  Series till, cups;
  // One of each first, not counted: the scheduler's and the file system's caches fill.
  bool ok = measure(till_job, nullptr) && measure(lp_job, nullptr);
  for (int run = 0; ok && run < runs; ++run) {
    // Odd runs send with lp first and even runs with raw_print first, so going second does not
    // always help the same sender.
    ok = run % 2 ? measure(lp_job, &cups) && measure(till_job, &till)
                 : measure(till_job, &till) && measure(lp_job, &cups);
  }
  // The scratch folder is removed before the failure check, so it goes on both paths.
  std::filesystem::remove_all(scratch);
  if (!ok) return std::fprintf(stderr, "a job failed or did not arrive whole\n"), 1;

  std::printf("%d runs, %zu bytes a job; medians, min-max\n\n", runs, bytes);
  std::printf(
      "| sender     | call        | call range    | delivered   | delivered rng | call/lp | dlv/lp "
      "|\n");
  std::printf(
      "|------------|------------:|---------------|------------:|---------------|------:|------:|"
      "\n");
  print_row("raw_print", till, cups);
  print_row("lp -o raw", cups, cups);
  return 0;
}
