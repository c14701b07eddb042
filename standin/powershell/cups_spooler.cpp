#include "cups_spooler.h"

#include <cups/cups.h>

namespace standin {
namespace {

bool ipp_succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_CONFLICTING;
}

// Requests made by hand ask for only what the stand-in needs and send each job in one Print-Job
// request: one round trip to the scheduler less than Create-Job with Send-Document.
struct QueueRequest {
  std::string resource;
  std::string uri;
};

QueueRequest queue_request(const std::string& name) {
  QueueRequest request;
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", name.c_str());
  request.uri = uri;
  // The HTTP resource comes from the encoded URI, so no character of a name (a space, a line
  // end) reaches the request line as it is.
  char scheme[32], user[256], host[256], resource[HTTP_MAX_URI];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_NONE, uri, scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &port, resource, sizeof resource) >= HTTP_URI_STATUS_OK) {
    request.resource = resource;
  } else {
    request.resource = "/printers/";
  }
  return request;
}

ipp_t* new_request(ipp_op_t operation, const QueueRequest& queue) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue.uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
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
  // The scheduler would take an empty name for its default queue.
  if (queue.empty()) return false;
  const QueueRequest target = queue_request(std::string(queue));
  ipp_t* request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, target);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-is-accepting-jobs");
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  bool accepts = false;
  if (response != nullptr && ipp_succeeded(ippGetStatusCode(response))) {
    ipp_attribute_t* attribute =
        ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    accepts = attribute == nullptr || ippGetBoolean(attribute, 0) != 0;
  }
  ippDelete(response);
  return accepts;
}

bool cups_send_raw(std::string_view queue, std::string_view title, int job_fd) {
  const QueueRequest target = queue_request(std::string(queue));
  ipp_t* request = new_request(IPP_OP_PRINT_JOB, target);
  const std::string job_title(title);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job_title.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               CUPS_FORMAT_RAW);
  // Sends the file whole after the request and takes the request's ownership.
  ipp_t* response =
      cupsDoIORequest(CUPS_HTTP_DEFAULT, request, target.resource.c_str(), job_fd, -1);
  const bool accepted = response != nullptr && ipp_succeeded(ippGetStatusCode(response));
  ippDelete(response);
  return accepted;
}

}  // namespace standin
