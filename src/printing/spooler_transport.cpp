/*
 * Prints raw to a spooler queue: writes the job to a per-process file in the temporary folder,
 * fills the raw-print script's three slots with escaped literal contents and runs it through
 * PowerShell. The script's output decides: text containing OK is success, anything else a refusal
 * that quotes the output.
 */
#include "printing/spooler_transport.h"

#include "common/text.h"
#include "log/log_writer.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "printing/powershell_quotes.h"
#include "printing/powershell_runner.h"
#include "printing/raw_printer_source.h"

namespace printing {
namespace {

constexpr std::string_view kPrintFilePrefix = "nuvro-print-";
constexpr std::string_view kPrintFileSuffix = ".bin";
constexpr std::string_view kSpoolerSuccess = "OK";
constexpr std::string_view kLogPowerShellFailed = "raw_print: ERROR powershell -> ";
constexpr std::string_view kLogSent = "raw_print: OK -> ";
constexpr std::string_view kLogRefused = "raw_print: ERROR -> ";
constexpr std::string_view kRefusedStart = "El spooler no aceptó el trabajo (";
constexpr std::string_view kRefusedMiddle = "): ";

}  // namespace

std::string print_file_path() {
  std::string name(kPrintFilePrefix);
  // For example process 4120 writes nuvro-print-4120.bin.
  name.append(std::to_string(platform::current_process_id())).append(kPrintFileSuffix);
  return platform::path_join(platform::temp_folder(), name);
}

std::string raw_print_script(std::string_view queue, std::string_view file_path) {
  // Each value is escaped so that no quote mark in it ends its literal; the path is made valid
  // UTF-8 first.
  const std::string slots[] = {escape_single_quotes(raw_printer_source()),
                               escape_single_quotes(queue),
                               escape_single_quotes(common::to_valid_utf8(file_path))};
  std::string script;
  std::string_view rest = kRawPrintScript;
  for (const auto& slot : slots) {
    // The template holds exactly three {} in order, the braces of { 'OK' } not forming one, so
    // find always succeeds.
    const auto at = rest.find(kRawPrintSlot);
    script.append(rest.substr(0, at)).append(slot);
    rest.remove_prefix(at + kRawPrintSlot.size());
  }
  script.append(rest);
  return script;
}

common::Result<void> raw_print(std::string_view queue, std::span<const std::uint8_t> job) {
  const std::string path = print_file_path();
  if (auto written = platform::write_private_file(path, job); !written) {
    return common::fail(written.error());
  }
  auto output = run_powershell(raw_print_script(queue, path));
  // The job's bytes do not outlive the run, whatever it gave.
  platform::remove_file(path);

  if (!output) {
    std::string line(kLogPowerShellFailed);
    logging::write_log_line(line.append(output.error()));
    return common::fail(std::move(output).error());
  }
  // A substring test: any output containing OK counts, e.g. OK followed by a line break.
  if (output->find(kSpoolerSuccess) != std::string::npos) {
    std::string line(kLogSent);
    line.append(queue).append(" (").append(std::to_string(job.size())).append(" bytes)");
    logging::write_log_line(line);
    return {};
  }
  std::string refused(kRefusedStart);
  // The refusal quotes the trimmed output, e.g. ERROR, and the same text goes to the log and to
  // the page.
  refused.append(queue).append(kRefusedMiddle).append(common::trim_unicode_whitespace(*output));
  std::string line(kLogRefused);
  logging::write_log_line(line.append(refused));
  return common::fail(std::move(refused));
}

}  // namespace printing
