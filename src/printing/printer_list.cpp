/*
 * Builds the terminal's printer list from two sources: serial ports from the platform, placed
 * first, and spooler queue names parsed from PowerShell's standard output. Queue entries get the
 * windows: id prefix so print_escpos can tell them from port names. Each source's names are logged
 * in the quoted list form, and a source that fails contributes nothing.
 */
#include "printing/printer_list.h"

#include "common/json_string.h"
#include "common/text.h"
#include "log/log_writer.h"
#include "platform/serial_port.h"
#include "printing/name_list_form.h"
#include "printing/powershell_runner.h"

namespace printing {
namespace {

constexpr std::string_view kListQueuesScript = "Get-Printer | Select-Object -ExpandProperty Name";
constexpr std::string_view kLogStart = "print_list: inicio";
constexpr std::string_view kLogSerial = "print_list: puertos serie = ";
constexpr std::string_view kLogQueues = "print_list: colas del spooler = ";
constexpr std::string_view kLogTotalBefore = "print_list: total ";
constexpr std::string_view kLogTotalAfter = " impresoras";

void log_names(std::string_view label, const std::vector<std::string>& names) {
  std::string line(label);
  line += name_list_form(names);
  logging::write_log_line(line);
}

}  // namespace

std::vector<PrinterInfo> make_serial_entries(const std::vector<std::string>& ports) {
  std::vector<PrinterInfo> entries;
  entries.reserve(ports.size());
  for (const auto& port : ports) {
    // For a port, the id and the display name are both the port name.
    entries.push_back({port, port, std::string(kSerialTransport)});
  }
  return entries;
}

std::vector<std::string> collect_queue_names(std::string_view output) {
  std::vector<std::string> names;
  while (!output.empty()) {
    const auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // Without a newline this line is the last, and emptying output ends the loop.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    // Drops the CR of a CR LF pair, e.g. "Caja\r\n" gives Caja.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    line = common::trim_unicode_whitespace(line);
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

std::vector<std::string> list_entry_names(const std::vector<PrinterInfo>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

void write_printer_list_json(const std::vector<PrinterInfo>& list, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"id\":";
    common::append_json_string(out, list[i].id);
    out += ",\"name\":";
    common::append_json_string(out, list[i].name);
    out += ",\"transport\":";
    common::append_json_string(out, list[i].transport);
    out += '}';
  }
  out += ']';
}

std::vector<PrinterInfo> print_list() {
  logging::write_log_line(kLogStart);

  auto ports = platform::list_serial_ports();
  // A failed port listing counts as no ports.
  std::vector<PrinterInfo> list =
      make_serial_entries(ports ? ports.value() : std::vector<std::string>{});
  log_names(kLogSerial, list_entry_names(list));

  std::vector<std::string> queues;
  // A failed run leaves no queues; whatever reaches standard output is read as names, whatever the
  // exit code.
  if (auto output = run_powershell(kListQueuesScript)) queues = collect_queue_names(*output);
  log_names(kLogQueues, queues);

  // Names are moved out of queues, which is not used afterwards.
  for (auto& queue : queues) {
    std::string id(kQueueIdPrefix);
    id += queue;
    // A queue Caja becomes id windows:Caja, name Caja, transport windows.
    list.push_back({std::move(id), std::move(queue), std::string(kQueueTransport)});
  }

  std::string total(kLogTotalBefore);
  total += std::to_string(list.size());
  total += kLogTotalAfter;
  logging::write_log_line(total);
  return list;
}

}  // namespace printing
