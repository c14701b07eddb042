#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands.h"
#include "cups_spooler.h"
#include "printing/powershell_quotes.h"
#include "printing/raw_printer_source.h"

namespace standin {
namespace {

constexpr std::string_view kJobTitle = "NUVRO POS";
constexpr std::string_view kSent = "OK";
constexpr std::string_view kNotSent = "ERROR";
constexpr std::string_view kCompileError =
    "Add-Type : (0) : error CS0000: Cannot add type. This PowerShell compiles only the till's "
    "own NuvroRawPrinter class source.";
constexpr std::string_view kReadErrorStart = "Exception calling \"Send\" with \"2\" argument(s): ";

struct RawPrintCall {
  std::string class_source;
  std::string queue;
  std::string path;
};

// The three literals when the script is the raw-print template with its slots filled, and
// nothing else around or between them.
std::optional<RawPrintCall> parse_raw_print(std::string_view script) {
  RawPrintCall call;
  std::string* slots[] = {&call.class_source, &call.queue, &call.path};
  std::string_view pattern = printing::kRawPrintScript;
  for (std::string* slot : slots) {
    const auto at = pattern.find(printing::kRawPrintSlot);
    if (!script.starts_with(pattern.substr(0, at))) return std::nullopt;
    script.remove_prefix(at);
    pattern.remove_prefix(at + printing::kRawPrintSlot.size());
    // The literal is read as PowerShell reads it; where that makes it end anywhere but at the
    // template's closing quote, what follows is no longer the template and nothing is done.
    if (!printing::read_single_quoted(script, *slot)) return std::nullopt;
  }
  if (script != pattern) return std::nullopt;
  return call;
}

// Opened as File.ReadAllBytes would read it: a failure ends the script with an exception.
int open_job_file(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = "\"Could not read file '" + path + "': " + std::strerror(errno) + ".\"";
  return fd;
}

}  // namespace

std::optional<int> run_raw_print(const Invocation& invocation) {
  std::string script;
  if (till_script(invocation, script) == nullptr) return std::nullopt;
  const auto call = parse_raw_print(script);
  if (!call) return std::nullopt;

  if (call->class_source != printing::raw_printer_source()) {
    write_line(stderr, kCompileError);
    return 1;
  }
  // Send answers false for a queue it cannot open before it reads the file. The scheduler
  // refuses a job for a missing or refusing queue anyway, so it is asked about the queue
  // beforehand only when the file cannot be read: that saves a round trip on every job.
  std::string error;
  const int fd = call->queue.empty() ? -1 : open_job_file(call->path, error);
  if (fd < 0) {
    if (!cups_queue_accepts_jobs(call->queue)) {
      write_line(stdout, kNotSent);
      return 0;
    }
    write_line(stderr, std::string(kReadErrorStart) + error);
    return 1;
  }
  const bool sent = cups_send_raw(call->queue, kJobTitle, fd);
  ::close(fd);
  write_line(stdout, sent ? kSent : kNotSent);
  return 0;
}

}  // namespace standin
