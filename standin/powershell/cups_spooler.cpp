#include "cups_spooler.h"

#include <cups/cups.h>

namespace standin {
namespace {

bool ipp_succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_CONFLICTING;
}

}  // namespace

std::optional<std::vector<std::string>> cups_queue_names(std::string& error) {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // A server without queues answers not-found; only a failure to reach it is an error.
  if (count == 0 && !ipp_succeeded(cupsLastError()) &&
      cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    error = cupsLastErrorString();
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // Instances are the user's option sets on a queue, not queues of their own.
    if (dests[i].instance == nullptr) names.emplace_back(dests[i].name);
  }
  cupsFreeDests(count, dests);
  return names;
}

bool cups_queue_accepts_jobs(std::string_view queue) {
  // An empty name would ask for the default queue.
  if (queue.empty()) return false;
  const std::string name(queue);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
  if (dest == nullptr) return false;
  const char* accepting =
      cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  const bool accepts = accepting == nullptr || std::string_view(accepting) != "false";
  cupsFreeDests(1, dest);
  return accepts;
}

bool cups_send_raw(std::string_view queue, std::string_view title,
                   const std::vector<std::uint8_t>& bytes) {
  const std::string name(queue);
  const std::string job_title(title);
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), job_title.c_str(), 0, nullptr);
  if (job == 0) return false;
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, job_title.c_str(), CUPS_FORMAT_RAW,
                        1) != HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
    return false;
  }
  const bool written =
      bytes.empty() ||
      cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(bytes.data()),
                           bytes.size()) == HTTP_STATUS_CONTINUE;
  // The document is finished even after a failed write, so the connection is ready again for
  // the cancel below.
  const bool finished = ipp_succeeded(cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str()));
  if (!written || !finished) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
    return false;
  }
  return true;
}

}  // namespace standin
