#pragma once
// The updater component's download of a release's installer: one GET on the runtime's I/O side,
// the body held in memory, then the minisign check of the whole file.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "shell/runtime/runtime.h"
#include "shell/updater/updater.h"

namespace shell::updater {

// What no design limit covers: a transfer that stops sending or drips, and a file too large to
// hold.
struct DownloadLimits {
  std::uint64_t max_bytes = 256ull * 1024 * 1024;
  // With no byte arriving for this long the download stops, its connection set-up included; so
  // it does when its head is not complete this long after the connection was set up, and when a
  // span this long of the answer (head and body) brings fewer than min_bytes_per_second a second.
  long stall_seconds = kNoProgressSeconds;
  long min_bytes_per_second = 1024;
};

// The installer bytes, verified against the release's signature with the configured key, or the
// first failure's text.
Task<common::Result<std::string>> download_update(const Updater& updater, Update update,
                                                  AsyncRuntime& runtime,
                                                  DownloadLimits limits = {});

// "`Download request failed with status: 404 Not Found`"; "<unknown status code>" for a code
// without a standard reason phrase.
std::string download_status_failure(int status);

// Our own texts for the limits.
std::string download_stalled_failure(const DownloadLimits& limits);
std::string download_too_slow_failure(const DownloadLimits& limits);
std::string download_too_large_failure(const DownloadLimits& limits);

}  // namespace shell::updater
