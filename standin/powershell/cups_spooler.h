#pragma once
// The print spooler of this platform: CUPS, reached through libcups at CUPS_SERVER (or the
// system's own server when that is unset).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// The queue names, or nothing when CUPS cannot be asked (then `error` says why).
std::optional<std::vector<std::string>> cups_queue_names(std::string& error);

// Whether the queue exists and takes jobs.
bool cups_queue_accepts_jobs(std::string_view queue);

// One raw job with this title holding the rest of the open file; true only when CUPS took every
// byte.
bool cups_send_raw(std::string_view queue, std::string_view title, int job_fd);

}  // namespace standin
