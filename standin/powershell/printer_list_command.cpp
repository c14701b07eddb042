/*
 * Answers the till's printer-listing command with the CUPS queue names, one per line.
 */
#include "commands.h"
#include "cups_spooler.h"
#include "printing/powershell_command.h"

namespace standin {
namespace {

constexpr std::string_view kUnreachable = "Get-Printer : The print spooler cannot be reached: ";

}  // namespace

std::optional<int> run_printer_list(const Invocation& invocation) {
  std::string script;
  // Any other script falls through to the next recogniser; a CUPS failure is reported in
  // Get-Printer's error form.
  if (till_script(invocation, script) == nullptr || script != printing::kPrinterListScript) {
    return std::nullopt;
  }
  std::string error;
  const auto names = cups_queue_names(error);
  if (!names) {
    write_line(stderr, std::string(kUnreachable) + error);
    return 1;
  }
  for (const auto& name : *names) write_line(stdout, name);
  return 0;
}

}  // namespace standin
