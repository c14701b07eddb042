/*
 * Downloads a release's installer and checks its signature before handing it back. download_update
 * copies the configured public key and passes it with the Update to run_download, a coroutine that
 * builds one GET request from the limits, awaits runtime.fetch, and turns limit errors and
 * statuses outside 2xx into the texts built below. Only after that is the whole in-memory body
 * passed to verify_update_signature. The failure texts are public, so the same wording is
 * available outside this file.
 */
#include "shell/updater/download.h"

#include <span>
#include <string_view>

#include "shell/updater/update_signature.h"

namespace shell::updater {
namespace {

// Pieces of the failure texts; the limit texts are assembled below with the configured numbers
// placed between them.
constexpr std::string_view kAcceptInstaller = "Accept: application/octet-stream";
constexpr std::string_view kUserAgentHeader = "User-Agent: ";
constexpr long kMaxRedirects = 10;
constexpr std::string_view kStatusFailure = "Download request failed with status: ";
constexpr std::string_view kUnknownStatus = "<unknown status code>";
constexpr std::string_view kStopped = "La descarga de la actualizaci\xc3\xb3n se detuvo: ";
constexpr std::string_view kStalledBefore = "no lleg\xc3\xb3 ning\xc3\xban dato en ";
constexpr std::string_view kTooSlowBefore = "llegaron menos de ";
constexpr std::string_view kTooSlowMiddle = " bytes por segundo durante ";
constexpr std::string_view kSecondsAfter = " segundos.";
constexpr std::string_view kTooLargeBefore =
    "La descarga de la actualizaci\xc3\xb3n supera el l\xc3\xadmite de ";
constexpr std::string_view kTooLargeAfter = " bytes.";

// One row of the status table that reason_phrase searches.
struct Reason {
  int status;
  std::string_view phrase;
};

// The registered reason phrases (RFC 9110 and the registrations that followed it).
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// A linear scan of the table; a code not listed, e.g. 599, yields "<unknown status code>", so the
// status text reads "`Download request failed with status: 599 <unknown status code>`".
std::string_view reason_phrase(int status) {
  for (const auto& reason : kReasons) {
    if (reason.status == status) return reason.phrase;
  }
  return kUnknownStatus;
}

// Only 2xx counts as success, both in the on_head callback and in the status check after the
// fetch.
bool succeeded(int status) {
  return status >= 200 && status <= 299;
}

// A byte view over the string's own storage, valid only while that string lives unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// By value: a task starts only when awaited, by when the caller's copies may be gone.
Task<common::Result<std::string>> run_download(std::string pubkey, Update update,
                                               AsyncRuntime& runtime, DownloadLimits limits) {
  // A plain http address is not refused: the signature check below is what protects the file.
  HttpRequest request;
  request.url = update.download_url;
  request.headers = {std::string(kAcceptInstaller),
                     std::string(kUserAgentHeader) + Updater::user_agent()};
  request.max_redirects = kMaxRedirects;
  request.stall_limit = StallLimit{limits.stall_seconds, limits.min_bytes_per_second};
  // Connection set-up gets the same number of seconds as the stall limit, as DownloadLimits
  // documents.
  request.connect_seconds = limits.stall_seconds;
  request.max_body_bytes = limits.max_bytes;
  // A failed status ends the exchange before its body is read. Content-Length only reserves
  // room (never beyond the bound): the body is what arrives, and the bound above is what stops it.
  request.on_head = [](const HttpResponseHead& head) { return succeeded(head.status); };

  // The request is moved into the fetch, and the coroutine resumes with either an answer or an
  // HttpError.
  auto answer = co_await runtime.fetch(std::move(request));
  if (!answer) {
    // The three limit kinds get texts built from `limits`, so the message states the configured
    // numbers; any other error keeps its own message.
    switch (answer.error().kind) {
      case HttpError::Kind::Stalled:
        co_return common::fail(download_stalled_failure(limits));
      case HttpError::Kind::TooSlow:
        co_return common::fail(download_too_slow_failure(limits));
      case HttpError::Kind::TooLarge:
        co_return common::fail(download_too_large_failure(limits));
      default:
        co_return common::fail(answer.error().message());
    }
  }
  // A status outside 2xx, e.g. 404, fails with the status text before any signature work.
  if (!succeeded(answer->head.status)) {
    co_return common::fail(download_status_failure(answer->head.status));
  }
  // The body is moved out, so the bytes that are verified are the same bytes that are returned,
  // with no copy.
  std::string installer = std::move(answer->body);
  // The whole file is checked against the release's signature and version; on failure its text is
  // returned and the installer is dropped.
  auto verified =
      verify_update_signature(bytes_of(installer), pubkey, update.signature, update.version);
  if (!verified) co_return common::fail(std::move(verified).error());
  co_return installer;
}

}  // namespace

// The code and its reason phrase are wrapped in backticks, with one space between them.
std::string download_status_failure(int status) {
  return "`" + std::string(kStatusFailure) + std::to_string(status) + " " +
         std::string(reason_phrase(status)) + "`";
}

std::string download_stalled_failure(const DownloadLimits& limits) {
  return std::string(kStopped) + std::string(kStalledBefore) +
         std::to_string(limits.stall_seconds) + std::string(kSecondsAfter);
}

// Carries both numbers: the bytes-per-second floor (1024 by default) and the stall seconds over
// which it was measured.
std::string download_too_slow_failure(const DownloadLimits& limits) {
  return std::string(kStopped) + std::string(kTooSlowBefore) +
         std::to_string(limits.min_bytes_per_second) + std::string(kTooSlowMiddle) +
         std::to_string(limits.stall_seconds) + std::string(kSecondsAfter);
}

// Names the byte bound, 268435456 with the default 256 MiB.
std::string download_too_large_failure(const DownloadLimits& limits) {
  return std::string(kTooLargeBefore) + std::to_string(limits.max_bytes) +
         std::string(kTooLargeAfter);
}

Task<common::Result<std::string>> download_update(const Updater& updater, Update update,
                                                  AsyncRuntime& runtime, DownloadLimits limits) {
  // The key is copied out of the updater's config here, so the task that runs later does not
  // depend on `updater` still being alive.
  return run_download(updater.config().pubkey, std::move(update), runtime, limits);
}

}  // namespace shell::updater
