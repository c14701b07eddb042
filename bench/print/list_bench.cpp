// The printer list with two print queues of a private cupsd: print_list (the serial ports, the
// runner, our PowerShell stand-in, libcups) beside CUPS's own `lpstat -e`, interleaved.
//   nuvro-list-bench [--runs=N]

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bench_stats.h"
#include "platform/process.h"
#include "printing/printer_list.h"
#include "support/private_cupsd.h"

// Measures the printer listing against `lpstat -e` on a private cupsd that holds two raw queues,
// with the environment pointed at that cupsd and a scratch folder.
int main(int argc, char** argv) {
  // Defaults to 15 runs; a --runs= value below 1 becomes 1, and any other argument is ignored.
  int runs = 15;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
  }
  auto cupsd = test_support::PrivateCupsd::start();
  if (!cupsd) return std::fprintf(stderr, "cupsd: %s\n", cupsd.error().c_str()), 1;
  for (const char* queue : {"Cocina", "Barra"}) {
    // Nothing is printed: any port will do for the queues' device.
    if (auto added = (*cupsd)->add_raw_queue(queue, 9); !added) {
      return std::fprintf(stderr, "lpadmin: %s\n", added.error().c_str()), 1;
    }
  }
  char scratch_pattern[] = "/tmp/nuvro-list-bench-XXXXXX";
  // mkdtemp fills in the XXXXXX of the pattern in place; the folder is removed again before the
  // results are printed.
  const std::string scratch = ::mkdtemp(scratch_pattern);
  ::setenv("CUPS_SERVER", (*cupsd)->socket_path().c_str(), 1);
  ::setenv("LOCALAPPDATA", scratch.c_str(), 1);
  ::setenv("SystemRoot", (scratch + "/no-windows").c_str(), 1);
  const std::string path = std::string(NUVRO_STANDIN_DIR) + ":" + (getenv("PATH") ?: "");
  ::setenv("PATH", path.c_str(), 1);
  auto lpstat = platform::find_program("lpstat");
  if (!lpstat) return std::fprintf(stderr, "lpstat: %s\n", lpstat.error().c_str()), 1;

  // Passes only when exactly two entries have the "windows" transport, one for each queue added
  // above.
  auto till_list = [&] {
    std::size_t queues = 0;
    for (const auto& entry : printing::print_list()) queues += entry.transport == "windows";
    return queues == 2;
  };
  auto cups_list = [&] {
    auto ran =
        platform::run_process(*lpstat, platform::ProgramLookup::kPathAsGiven, {"lpstat", "-e"});
    // `lpstat -e` prints one queue name per line, and the check expects exactly Barra, then
    // Cocina.
    return ran && ran->exit_code == 0 && ran->standard_output == "Barra\nCocina\n";
  };
  std::vector<double> till, cups;
  // A null `into` times nothing, which serves as a warm-up; a failed listing returns false and
  // ends the loop.
  auto measure = [](auto&& list, std::vector<double>* into) {
    const auto start = bench::Clock::now();
    if (!list()) return false;
    if (into) into->push_back(bench::ms_between(start, bench::Clock::now()));
    return true;
  };
  bool ok = measure(till_list, nullptr) && measure(cups_list, nullptr);
  for (int run = 0; ok && run < runs; ++run) {
    // Odd runs go lpstat first and even runs the till first, so neither is always first: with
    // runs=3 the order is till, cups; cups, till; till, cups.
    ok = run % 2 ? measure(cups_list, &cups) && measure(till_list, &till)
                 : measure(till_list, &till) && measure(cups_list, &cups);
  }
  std::filesystem::remove_all(scratch);
  if (!ok) return std::fprintf(stderr, "a listing failed or missed a queue\n"), 1;

  std::printf("%d runs, two queues; medians, min-max\n\n", runs);
  std::printf("| lister     | time        | range         | / lpstat |\n");
  std::printf("|------------|------------:|---------------|---------:|\n");
  // Both rows are divided by lpstat's median, so its own row always reads 1.000.
  const double base = bench::median(cups);
  std::printf("| print_list | %8.1f ms | %-13s | %8.3f |\n", bench::median(till),
              bench::range_text(till).c_str(), bench::median(till) / base);
  std::printf("| lpstat -e  | %8.1f ms | %-13s | %8.3f |\n", base, bench::range_text(cups).c_str(),
              1.0);
  return 0;
}
