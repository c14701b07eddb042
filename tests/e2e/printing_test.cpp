// Printing from the till's page in the real window: a serial port (a pseudo-terminal) saved as
// the terminal's printer before start-up, then a print queue of a private CUPS chosen and
// printed to, and the refusals the page sees.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "call_outcome.h"
#include "harness.h"
#include "support/private_cupsd.h"
#include "support/pty_pair.h"

namespace e2e {
namespace {

// Builds the 4096-byte job that both the serial port and the queue must carry byte for byte; for
// example i = 1 gives 7 and i = 256 gives (1792 + 1) & 255 = 1. It contains zero bytes, so it is
// compared as a full-length std::string.
std::string job_bytes() {
  std::string bytes(4096, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 7 + (i >> 8)) & 255);
  }
  return bytes;
}

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string, which
// is what the message on the mark check relies on.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps, for each stamped line ending in a line feed, the text after "[<digits>] ". A line with no
// such bracket is skipped, and a last line with no line feed is left out.
std::vector<std::string> log_texts(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  const std::string all = read_text(log);
  static const std::regex entry(R"(\[\d+\] ([^\n]*)\n)");
  for (std::sregex_iterator it(all.begin(), all.end(), entry), end; it != end; ++it) {
    lines.push_back((*it)[1]);
  }
  return lines;
}

// True when `wanted` occur in `lines` in this order, other lines between them allowed.
testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& wanted) {
  // Each log line moves past at most one wanted entry, so a line wanted twice, like "print_list:
  // inicio", needs two occurrences. On failure, wanted[at] is the first entry not found.
  std::size_t at = 0;
  for (const auto& line : lines) {
    if (at < wanted.size() && line == wanted[at]) ++at;
  }
  if (at == wanted.size()) return testing::AssertionSuccess();
  std::string text = "missing, in order: \"" + wanted[at] + "\"\nlog:\n";
  for (const auto& line : lines) text += "  " + line + "\n";
  return testing::AssertionFailure() << text;
}

// One till run prints through the saved serial port at start-up, then lists, chooses and prints to
// a queue, then triggers three refusals. The page reports all of it in one report.
TEST(TillPrints, SavedSerialPortThenAChosenQueueAndTheRefusals) {
  Harness& h = Harness::get();
  auto cupsd = test_support::PrivateCupsd::start();
  ASSERT_TRUE(cupsd) << cupsd.error();
  auto listener = test_support::PrinterListener::start();
  ASSERT_TRUE(listener) << listener.error();
  // Both queues deliver to the same listener, so the one job expected later could come from either
  // queue. The CUPS job list tells which queue took it.
  ASSERT_TRUE((*cupsd)->add_raw_queue("Cocina", (*listener)->port()));
  ASSERT_TRUE((*cupsd)->add_raw_queue("Barra", (*listener)->port()));

  auto ports = h.new_folder("ports");
  ASSERT_TRUE(ports) << ports.error();
  test_support::PtyPair pty(ports->string());
  ASSERT_TRUE(pty.started());
  auto config = h.new_folder("config");
  ASSERT_TRUE(config) << config.error();
  const auto folder = *config / "com.nuvro.restaurantpos";
  std::filesystem::create_directories(folder);
  // Saves the pseudo-terminal as the last printer before start-up, so the first print goes to the
  // serial port. The same file is checked again after connect.
  std::ofstream(folder / "printer.json") << R"({"last":")" << pty.port() << R"("})";

  const std::string job = job_bytes();
  // The reader is started before the till and runs on its own thread. Bytes written at start-up
  // are then drained while this thread waits for the report, and get() returns what arrived within
  // the timeout.
  auto serial =
      std::async(std::launch::async, [&] { return pty.read(job.size(), kReportTimeout); });
  auto run = h.start("printing", {.program = h.programs().nuvro_pos,
                                  .args = {},
                                  .env = {{"CUPS_SERVER", (*cupsd)->socket_path()},
                                          {"XDG_CONFIG_HOME", config->string()}}});
  ASSERT_TRUE(run) << run.error();
  // Allowed three times the usual timeout, because the page makes many calls before it reports.
  auto seen = run->wait_for(h.server(), "printing", kReportTimeout * 3, pos_origin());
  run->stop();
  ASSERT_TRUE(seen) << h.diagnostics(*run);
  const auto& data = seen->data;

  EXPECT_EQ(member(data, "/writeBytes"), resolved({{"ok", true}}));
  const auto printed = serial.get();
  EXPECT_EQ(std::string(printed.begin(), printed.end()), job);

  // The queues follow whatever serial ports the machine has.
  const auto& list = member(data, "/list/value");
  ASSERT_TRUE(list.is_array()) << data.dump();
  std::vector<nlohmann::json> queues;
  for (const auto& entry : list) {
    if (entry.value("transport", "") == "windows") queues.push_back(entry);
  }
  const std::vector<nlohmann::json> expected_queues = {
      {{"id", "windows:Barra"}, {"name", "Barra"}, {"transport", "windows"}},
      {{"id", "windows:Cocina"}, {"name", "Cocina"}, {"transport", "windows"}}};
  EXPECT_EQ(queues, expected_queues);

  EXPECT_EQ(member(data, "/connect"), resolved({{"name", "Cocina"}, {"ok", true}}));
  // Connecting replaced the saved pseudo-terminal path with the chosen queue's id.
  EXPECT_EQ(read_text(folder / "printer.json"), R"({"last":"windows:Cocina"})");
  EXPECT_EQ(member(data, "/write"), resolved({{"ok", true}}));
  const auto delivered = (*listener)->jobs(1, kReportTimeout);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], job);
  const auto cups_jobs = (*cupsd)->jobs("Cocina");
  ASSERT_EQ(cups_jobs.size(), 1u);
  // Exactly one job reached CUPS, on Cocina, under the title the till gives it.
  EXPECT_EQ(cups_jobs[0].title, "NUVRO POS");

  EXPECT_EQ(member(data, "/nope"), rejected("Esa impresora ya no está disponible."));
  EXPECT_EQ(member(data, "/unpadded"), rejected("Los datos de impresión no son base64 válido."));
  EXPECT_EQ(member(data, "/empty"), rejected("No hay nada que imprimir."));

  const auto log = log_texts(run->user().local_app_data / "NUVRO" / "pos-desktop.log");
  // Base64 length of the job: (4096 + 2) / 3 * 4 = 1366 * 4 = 5464 characters, padding included.
  const std::string base64_length = std::to_string((job.size() + 2) / 3 * 4);
  EXPECT_TRUE(
      in_order(log, {
                        "print_escpos: " + base64_length + " caracteres base64",
                        "print_escpos: serial OK -> " + pty.port() + " (4096 bytes)",
                        "print_list: inicio",
                        R"(print_list: colas del spooler = ["Barra", "Cocina"])",
                        "print_connect: windows:Cocina",
                        "print_list: inicio",
                        "print_escpos: " + base64_length + " caracteres base64",
                        "raw_print: OK -> Cocina (4096 bytes)",
                        "print_connect: nope",
                        "print_list: inicio",
                        "js [error]: print_connect: Esa impresora ya no está disponible.",
                        "print_escpos: 2 caracteres base64",
                        "js [error]: print_escpos: Los datos de impresión no son base64 válido.",
                        "print_escpos: 0 caracteres base64",
                        "js [error]: print_escpos: No hay nada que imprimir.",
                    }));
}

// Programs under every name the till could take for PowerShell from its current folder; each
// leaves a mark when it runs and answers a queue of its own.
void plant_programs(const std::filesystem::path& folder, const std::filesystem::path& mark) {
  const std::string tail = "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  // The first two names hold backslashes, so on this system each is one file name within the
  // folder, not a path.
  for (const auto& name : {"C:\\Windows" + tail, "Windows" + tail, std::string("powershell.exe")}) {
    const auto path = folder / name;
    // Each script appends its own name to the mark file and answers "Planted", so a run of any of
    // them shows in the mark and in the queue list.
    std::ofstream(path) << "#!/bin/sh\necho \"$0\" >> '" << mark.string()
                        << "'\nprintf 'Planted\\r\\n'\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
}

// Each case starts the till in a folder of planted programs, with a different SystemRoot. The
// queue list must still be the scheduler's, and no planted program may have run.
TEST(TillPrints, NoProgramInTheWorkingFolderRunsAsPowerShell) {
  Harness& h = Harness::get();
  auto cupsd = test_support::PrivateCupsd::start();
  ASSERT_TRUE(cupsd) << cupsd.error();
  ASSERT_TRUE((*cupsd)->add_raw_queue("Cocina", 9));
  const std::vector<nlohmann::json> real_queues = {
      {{"id", "windows:Cocina"}, {"name", "Cocina"}, {"transport", "windows"}}};

  struct Case {
    const char* what;
    std::optional<std::string> system_root;
  };
  const Case cases[] = {
      {"SystemRoot unset", std::nullopt},
      {"a relative SystemRoot", "Windows"},
      {"an absolute SystemRoot without PowerShell", "/nonexistent/Windows"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so a mark left by one case cannot be credited to another.
    auto folder = h.new_folder("planted");
    ASSERT_TRUE(folder) << folder.error();
    const auto mark = *folder / "ran.txt";
    plant_programs(*folder, mark);
    auto run =
        h.start("printing-list",
                {.program = h.programs().nuvro_pos,
                 .args = {},
                 .env = {{"CUPS_SERVER", (*cupsd)->socket_path()}, {"SystemRoot", c.system_root}},
                 .working_folder = *folder});
    ASSERT_TRUE(run) << run.error();
    auto seen = run->wait_for(h.server(), "printing-list", kReportTimeout * 2, pos_origin());
    run->stop();
    ASSERT_TRUE(seen) << c.what << "\n" << h.diagnostics(*run);

    // Our stand-in beside the till answered, with the scheduler's queue.
    const auto& list = member(seen->data, "/list/value");
    ASSERT_TRUE(list.is_array()) << c.what << ": " << seen->data.dump();
    std::vector<nlohmann::json> queues;
    for (const auto& entry : list) {
      if (entry.value("transport", "") == "windows") queues.push_back(entry);
    }
    EXPECT_EQ(queues, real_queues) << c.what;
    // The mark is created only when a planted program runs; its contents name which ones did.
    EXPECT_FALSE(std::filesystem::exists(mark)) << c.what << ": " << read_text(mark);
  }
}

}  // namespace
}  // namespace e2e
