// Our stand-in for PowerShell against a CUPS scheduler of the test's own, reached the way the
// till reaches it: raw_print, the runner's search, the stand-in, libcups, the socket backend,
// and the printer's listener.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "printing/powershell_runner.h"
#include "printing/raw_printer_source.h"
#include "printing/spooler_transport.h"
#include "support/private_cupsd.h"
#include "unit/support/test_env.h"

namespace {

using namespace std::chrono_literals;
using test_support::PrinterListener;
using test_support::PrivateCupsd;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;

// The string is split into separate literals because 'a' and 'd' are hex digits, and a single
// literal would let the escape absorb them.
const std::string kAccented =
    "Cocina-\xC3\xB1"
    "and\xC3\xBA";  // Cocina-ñandú

// Queue names that hold the typographic single quotes, which end a PowerShell literal as the
// apostrophe does (the scheduler refuses the apostrophe itself in a name).
const std::string kQuoteInjection = "x\xE2\x80\x99+$(calc.exe)+\xE2\x80\x99";  // x’+$(calc.exe)+’
// The breaks between literals keep the hex escapes from absorbing the 'C' and 'a' of "Caja" and
// the digit '1'.
const std::string kEveryTypographicQuote =
    "\xE2\x80\x98"
    "Caja\xE2\x80\x9A"
    "1\xE2\x80\x9B\xE2\x80\x99\xE2\x80\x99";  // ‘Caja‚1‛’’

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

common::Result<platform::ProcessOutcome> run_standin(std::vector<std::string> args) {
  args.insert(args.begin(), NUVRO_STANDIN_POWERSHELL);
  return platform::run_process(NUVRO_STANDIN_POWERSHELL, platform::ProgramLookup::kPathAsGiven,
                               args);
}

common::Result<platform::ProcessOutcome> run_script(std::string_view script) {
  return run_standin(printing::powershell_arguments(script));
}

class StandinCups : public ::testing::Test {
 protected:
  // One listener and one scheduler serve every test in the suite. release() hands ownership to the
  // raw statics, which TearDownTestSuite deletes. Each queue forwards raw to the same listener
  // port, so all printed jobs land in a single shared list.
  static void SetUpTestSuite() {
    auto listener = PrinterListener::start();
    ASSERT_TRUE(listener) << listener.error();
    listener_ = std::move(listener.value()).release();
    auto cupsd = PrivateCupsd::start();
    ASSERT_TRUE(cupsd) << cupsd.error();
    cupsd_ = std::move(cupsd.value()).release();
    for (const auto& name : {std::string("Recibos"), kAccented, std::string("Cerrada"),
                             kQuoteInjection, kEveryTypographicQuote}) {
      auto added = cupsd_->add_raw_queue(name, listener_->port());
      ASSERT_TRUE(added) << added.error();
    }
    // "Cerrada" exists but turns jobs away, so it stands in for a refusing queue next to queues
    // that are missing.
    auto rejected = cupsd_->reject_jobs("Cerrada");
    ASSERT_TRUE(rejected) << rejected.error();
  }
  // The scheduler is deleted before the listener its queues send to, the reverse of their creation
  // order.
  static void TearDownTestSuite() {
    delete cupsd_;
    cupsd_ = nullptr;
    delete listener_;
    listener_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(cupsd_, nullptr);
    env_.set("CUPS_SERVER", cupsd_->socket_path());
    env_.set("LOCALAPPDATA", tmp_ / "local");
    env_.set("TMPDIR", tmp_.path());
    // The stand-in is found by its bare name, as on a till.
    env_.set("SystemRoot", tmp_ / "no-windows");
    env_.set("PATH", NUVRO_BINARY_DIR);
    // The shared listener may already hold jobs from earlier tests. Reading the count without
    // waiting lets printed() skip those jobs.
    printed_before_ = listener_->jobs(0, 0ms).size();
  }

  // What the printer got since the test began, once `count` jobs have arrived.
  std::vector<std::string> printed(std::size_t count) {
    // This waits up to 10 s for the total to reach the earlier count plus `count`, then slices off
    // the earlier jobs. If too few arrive in time, the result is shorter than `count`.
    auto all = listener_->jobs(printed_before_ + count, 10s);
    return std::vector<std::string>(all.begin() + static_cast<long>(printed_before_), all.end());
  }

  // A log that does not exist yet reads as an empty string.
  std::string log() { return read_file(tmp_ / "local/NUVRO/pos-desktop.log").value_or(""); }

  static PrivateCupsd* cupsd_;
  static PrinterListener* listener_;
  std::size_t printed_before_ = 0;
  TempDir tmp_;
  ScopedEnv env_;
};

PrivateCupsd* StandinCups::cupsd_ = nullptr;
PrinterListener* StandinCups::listener_ = nullptr;

TEST_F(StandinCups, ListsTheQueuesOneALineWithCrLf) {
  auto out = printing::run_powershell(printing::kPrinterListScript);
  ASSERT_TRUE(out) << out.error();
  std::vector<std::string> lines;
  std::string_view rest = *out;
  // Each line must end in CRLF. Text left over without one fails the ASSERT instead of being taken
  // as a last line.
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    ASSERT_NE(end, std::string_view::npos) << *out;
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  // The lines are sorted because the scheduler's listing order is not what is being checked.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected = {"Cerrada", kAccented, "Recibos", kQuoteInjection,
                                       kEveryTypographicQuote};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  // The bracket ends each log entry's prefix, so the search matches the rc line wherever it falls
  // in the log.
  EXPECT_NE(log().find("] powershell rc=0 stderr=\n"), std::string::npos) << log();
}

TEST_F(StandinCups, UnreachableCupsGivesAMessageAndExitOne) {
  env_.set("CUPS_SERVER", tmp_ / "no-cupsd.sock");
  auto ran = run_script(printing::kPrinterListScript);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 1);
  EXPECT_EQ(ran->standard_output, "");
  EXPECT_TRUE(ran->standard_error.starts_with("Get-Printer : ")) << ran->standard_error;
  EXPECT_TRUE(ran->standard_error.ends_with("\r\n"));
}

TEST_F(StandinCups, EveryByteValueArrivesUnchangedInOneJobTitledNuvroPos) {
  std::string job(64 * 1024, '\0');
  // Bytes follow (i*7 + i/256) % 256; for example, i = 300 gives (2100 + 1) % 256 = 53. The loop
  // below then sets the first 256 bytes to 0 through 255, so every byte value appears at least
  // once.
  for (std::size_t i = 0; i < job.size(); ++i) job[i] = static_cast<char>((i * 7 + i / 256) % 256);
  for (int value = 0; value < 256; ++value)
    job[static_cast<std::size_t>(value)] = static_cast<char>(value);

  auto sent = printing::raw_print("Recibos", bytes_of(job));
  ASSERT_TRUE(sent) << sent.error() << "\n" << log();
  const auto got = printed(1);
  ASSERT_EQ(got.size(), 1u);
  // EXPECT_TRUE is used instead of EXPECT_EQ so that a mismatch prints only the size, not 64 KiB
  // of data.
  EXPECT_TRUE(got[0] == job) << "printer got " << got[0].size() << " bytes";

  const auto jobs = cupsd_->jobs("Recibos");
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.back().title, "NUVRO POS");
  EXPECT_EQ(jobs.back().format, "application/vnd.cups-raw");
  EXPECT_TRUE(log().ends_with("] raw_print: OK -> Recibos (65536 bytes)\n")) << log();
  EXPECT_FALSE(std::filesystem::exists(printing::print_file_path()));
}

TEST_F(StandinCups, AccentedQueueNameAndAQuoteInTheTemporaryPath) {
  std::filesystem::create_directories(tmp_ / "O'Brien");
  env_.set("TMPDIR", tmp_ / "O'Brien");
  // The accented queue name and the apostrophe in the temporary path both have to survive the
  // script's quoting.
  auto sent = printing::raw_print(kAccented, bytes_of("\x1B@Hola\n"));
  ASSERT_TRUE(sent) << sent.error() << "\n" << log();
  EXPECT_EQ(printed(1), std::vector<std::string>{"\x1B@Hola\n"});
}

TEST_F(StandinCups, TypographicQuotesInAQueueNameStayInsideItsLiteral) {
  for (const auto& queue : {kQuoteInjection, kEveryTypographicQuote}) {
    const auto jobs_before = cupsd_->jobs(queue).size();
    auto sent = printing::raw_print(queue, bytes_of("\x1B@Caja\n"));
    ASSERT_TRUE(sent) << queue << ": " << sent.error() << "\n" << log();
    EXPECT_EQ(printed(1), std::vector<std::string>{"\x1B@Caja\n"}) << queue;
    EXPECT_EQ(cupsd_->jobs(queue).size(), jobs_before + 1) << queue;
    EXPECT_TRUE(log().ends_with("] raw_print: OK -> " + queue + " (7 bytes)\n")) << log();
    // The count moves past this job, so the next queue's printed(1) and the final check look only
    // beyond it.
    printed_before_ += 1;
  }

  // The script a till that doubles only the apostrophe would write: PowerShell would end the
  // literal at the first typographic quote and run what follows, so the stand-in does nothing.
  const std::string path = tmp_ / "job.bin";
  test_support::write_file(path, "x");
  // Each find replaces the first remaining slot: first with the printer source, then with the
  // queue name unescaped, then with the path. The typographic quotes therefore reach the script
  // undoubled.
  std::string script(printing::kRawPrintScript);
  for (const std::string_view slot : {printing::raw_printer_source(),
                                      std::string_view(kQuoteInjection), std::string_view(path)}) {
    script.replace(script.find(printing::kRawPrintSlot), printing::kRawPrintSlot.size(), slot);
  }
  const auto jobs_before = cupsd_->jobs(kQuoteInjection).size();
  auto ran = run_script(script);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 1);
  EXPECT_EQ(ran->standard_output, "");
  EXPECT_NE(ran->standard_error.find("not one that it supports"), std::string::npos)
      << ran->standard_error;
  EXPECT_EQ(cupsd_->jobs(kQuoteInjection).size(), jobs_before);
  // This waits up to 500 ms for one job beyond the count. A size equal to printed_before_ means
  // nothing reached the printer.
  EXPECT_TRUE(listener_->jobs(printed_before_ + 1, 500ms).size() == printed_before_);
}

TEST_F(StandinCups, QueueThatIsMissingOrRefusesJobsGivesError) {
  // Names that a scheduler would have refused stay names: none reaches the request line as it is.
  for (const std::string queue :
       {"Nope", "Cerrada", "", "Recibos\r\nX-Evil: 1", "../admin", "Recibos Nope"}) {
    // The count is taken per name, so a job that slipped through under any form of the name would
    // show up as an increase.
    const auto jobs_before = cupsd_->jobs(queue).size();
    auto sent = printing::raw_print(queue, bytes_of("x"));
    ASSERT_FALSE(sent) << queue;
    // Every one of these names fails with the script's plain ERROR answer, with the name quoted as
    // it was given.
    EXPECT_EQ(sent.error(), "El spooler no aceptó el trabajo (" + queue + "): ERROR");
    EXPECT_TRUE(log().ends_with("] raw_print: ERROR -> " + sent.error() + "\n")) << log();
    EXPECT_EQ(cupsd_->jobs(queue).size(), jobs_before) << queue;
  }
}

TEST_F(StandinCups, AnotherClassSourceFailsToCompileAndPrintsNothing) {
  const std::string path = tmp_ / "job.bin";
  test_support::write_file(path, "x");
  std::string script = printing::raw_print_script("Recibos", path);
  script.replace(script.find("public class NuvroRawPrinter"), 6, "static");
  auto ran = run_script(script);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 1);
  EXPECT_EQ(ran->standard_output, "");
  EXPECT_TRUE(ran->standard_error.starts_with("Add-Type : ")) << ran->standard_error;
  EXPECT_TRUE(listener_->jobs(printed_before_ + 1, 500ms).size() == printed_before_);
}

TEST_F(StandinCups, AJobFileThatCannotBeReadEndsTheScriptWithAnError) {
  auto ran = run_script(printing::raw_print_script("Recibos", tmp_ / "missing.bin"));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 1);
  EXPECT_EQ(ran->standard_output, "");
  // The error must name the missing file.
  EXPECT_NE(ran->standard_error.find("missing.bin"), std::string::npos) << ran->standard_error;

  // A queue that cannot be opened answers false before the file is looked at.
  for (const char* queue : {"Nope", "Cerrada"}) {
    // Even with the file missing, these queues answer ERROR on standard output with exit code 0,
    // which shows the queue is checked first.
    auto refused = run_script(printing::raw_print_script(queue, tmp_ / "missing.bin"));
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->exit_code, 0) << queue;
    EXPECT_EQ(refused->standard_output, "ERROR\r\n") << queue;
  }
}

TEST_F(StandinCups, AnyOtherCommandLineIsRefusedAndNothingIsDone) {
  const std::string path = tmp_ / "job.bin";
  test_support::write_file(path, "x");
  const std::string list(printing::kPrinterListScript);
  const std::string print = printing::raw_print_script("Recibos", path);
  // `with` changes a copy of the argument list at one index and returns it. The index must be in
  // range, because operator[] does no check.
  auto with = [](std::vector<std::string> args, std::size_t at, std::string value) {
    args[at] = std::move(value);
    return args;
  };
  const auto list_args = printing::powershell_arguments(list);
  // The cases cover an empty command line, a bare -Command, and changes to a single argument of
  // otherwise valid lists. The last two join the first 163 characters of the list script's
  // argument to the print script: one adds a trailing space and the other drops the last
  // character.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"-Command", list},
      with(list_args, 7, list),                                 // no prologue
      with(list_args, 7, list_args[7] + "; Remove-Item C:\\"),  // more after the script
      with(list_args, 0, "-Profile"),                           // another option
      with(printing::powershell_arguments(print), 7, list_args[7].substr(0, 163) + print + " "),
      with(printing::powershell_arguments(print), 7,
           list_args[7].substr(0, 163) + print.substr(0, print.size() - 1)),
  };
  for (const auto& args : refused) {
    auto ran = run_standin(args);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_code, 1);
    EXPECT_EQ(ran->standard_output, "");
    EXPECT_NE(ran->standard_error.find("not one that it supports"), std::string::npos)
        << ran->standard_error;
  }
  // None of the refused command lines may have printed anything.
  EXPECT_TRUE(listener_->jobs(printed_before_ + 1, 500ms).size() == printed_before_);
}

// This runs a fresh scheduler with no queues, outside the suite's shared one. An empty listing
// counts as success: exit 0 with both streams empty.
TEST(StandinCupsWithoutQueues, ListsNothingAndSucceeds) {
  auto cupsd = test_support::PrivateCupsd::start();
  ASSERT_TRUE(cupsd) << cupsd.error();
  ScopedEnv env;
  env.set("CUPS_SERVER", (*cupsd)->socket_path());
  auto ran = run_script(printing::kPrinterListScript);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 0) << ran->standard_error;
  EXPECT_EQ(ran->standard_output, "");
  EXPECT_EQ(ran->standard_error, "");
}

}  // namespace
