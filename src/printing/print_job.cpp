/*
 * Turns a page's base64 print request into bytes and routes them to this terminal's printer: the
 * in-process selection first, else the saved choice, then the spooler or a serial port by the id's
 * prefix. Each failure becomes the Spanish text the page shows.
 */
#include "printing/print_job.h"

#include "common/base64.h"
#include "common/text.h"
#include "log/log_writer.h"
#include "printing/printer_choice.h"
#include "printing/printer_list.h"
#include "printing/serial_transport.h"
#include "printing/spooler_transport.h"

namespace printing {
namespace {

constexpr std::string_view kLogReceived = " caracteres base64";
constexpr std::string_view kLogPrefix = "print_escpos: ";
constexpr std::string_view kLogSerialOk = "print_escpos: serial OK -> ";
constexpr std::string_view kNotBase64 = "Los datos de impresión no son base64 válido.";
constexpr std::string_view kNothingToPrint = "No hay nada que imprimir.";
constexpr std::string_view kNoPrinter = "Conecta una impresora en «Esta terminal imprime».";

}  // namespace

bool names_print_queue(std::string_view id) {
  // substr clips at the id's length, so a shorter id compares unequal instead of throwing.
  return id.substr(0, kQueueIdPrefix.size()) == kQueueIdPrefix;
}

common::Result<std::string> print_escpos(const shell::AppHandle& app, std::string_view data) {
  std::string line(kLogPrefix);
  // Logs the length of the received text, not of the decoded job.
  line.append(std::to_string(data.size())).append(kLogReceived);
  logging::write_log_line(line);

  // White space around the text, such as a trailing newline, is removed before decoding.
  auto job = common::decode_base64(common::trim_unicode_whitespace(data));
  if (!job) return common::fail(std::string(kNotBase64));
  // Valid base64 of nothing decodes to no bytes and is refused on its own.
  if (job->empty()) return common::fail(std::string(kNothingToPrint));

  // A saved choice serves this job only; the next job reads the file again.
  auto id = read_selection();
  if (!id) id = read_saved_choice(app);
  if (!id) return common::fail(std::string(kNoPrinter));

  if (names_print_queue(*id)) {
    // The queue name is the id without its prefix, e.g. windows:Caja gives Caja.
    auto printed = raw_print(std::string_view(*id).substr(kQueueIdPrefix.size()), *job);
    if (!printed) return common::fail(printed.error());
    return std::string(kOkReply);
  }
  // Any other id is taken as a serial port name.
  if (auto printed = serial_print(*id, *job); !printed) return common::fail(printed.error());
  std::string done(kLogSerialOk);
  done.append(*id).append(" (").append(std::to_string(job->size())).append(" bytes)");
  logging::write_log_line(done);
  return std::string(kOkReply);
}

}  // namespace printing
