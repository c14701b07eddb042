#include "log/log_writer.h"

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/env.h"
#include "platform/fs.h"

namespace logging {
namespace {

constexpr std::string_view kFolderName = "NUVRO";
constexpr std::string_view kFileName = "pos-desktop.log";

std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point now) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

void write_log_line(std::string_view text) {
  write_log_line(text, std::chrono::system_clock::now());
}

void write_log_line(std::string_view text, std::chrono::system_clock::time_point now) {
  // Read on every call: the environment is the only configuration of the log's place.
  const auto base = platform::local_app_data();
  if (!base) return;
  const std::string folder = platform::path_join(*base, kFolderName);
  platform::create_dir_all(folder);  // a failure shows in the open below
  const std::string path = platform::path_join(folder, kFileName);
  const std::string stamp = std::to_string(seconds_since_epoch(now));

  // Anything but a regular file in its place (a FIFO would hold the caller until someone reads
  // it) drops the line, as a file that cannot be opened does.
  auto file = platform::AppendFile::open_regular(path);
  if (!file) return;
  // Five separate appends; the first that fails ends the line where it stands.
  for (const std::string_view piece : {std::string_view("["), std::string_view(stamp),
                                       std::string_view("] "), text, std::string_view("\n")}) {
    if (!file->append(piece)) break;
  }
}

}  // namespace logging
