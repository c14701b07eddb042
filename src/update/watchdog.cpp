#include "update/watchdog.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "log/log_writer.h"
#include "platform/exe_path.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "update/watchdog_script.h"

namespace update {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "<id> <start time>\n", both in decimal.
std::string record_text(const platform::ProcessIdentity& process) {
  return std::to_string(process.id) + " " + std::to_string(process.started) + "\n";
}

// "<id> <start time>\n" of two 64-bit numbers is at most 42 bytes; leading zeros are not
// written.
constexpr std::size_t kRecordLimit = 64;

// Long enough for another till's whole hand-over (its installer written, its executable copied,
// its watchdog started) on a slow disk.
constexpr std::chrono::seconds kHandOverLockWait{60};

std::optional<platform::ProcessIdentity> parse_record(std::string_view text) {
  platform::ProcessIdentity process;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  auto read = std::from_chars(at, end, process.id);
  if (read.ec != std::errc() || read.ptr == end || *read.ptr != ' ') return std::nullopt;
  read = std::from_chars(read.ptr + 1, end, process.started);
  if (read.ec != std::errc() || std::string_view(read.ptr, end - read.ptr) != "\n") {
    return std::nullopt;
  }
  return process;
}

}  // namespace

StagingPaths staging_paths(std::string_view local_data_dir) {
  StagingPaths paths;
  paths.folder = platform::path_join(local_data_dir, kStagingFolder);
  paths.installer = platform::path_join(paths.folder, kInstallerFile);
  paths.script = platform::path_join(paths.folder, kScriptFile);
  paths.rollback = platform::path_join(paths.folder, kRollbackFile);
  paths.watchdog_record = platform::path_join(paths.folder, kWatchdogRecordFile);
  paths.hand_over_lock = platform::path_join(paths.folder, kHandOverLockFile);
  return paths;
}

bool earlier_watchdog_runs(std::string_view local_data_dir) {
  auto text = platform::read_small_regular_file(staging_paths(local_data_dir).watchdog_record,
                                                kRecordLimit);
  if (!text) return false;
  const auto watchdog = parse_record(*text);
  return watchdog && platform::still_running(*watchdog);
}

common::Result<StagingPaths> stage_update_files(std::string_view local_data_dir,
                                                std::span<const std::uint8_t> installer,
                                                std::string_view script) {
  StagingPaths paths = staging_paths(local_data_dir);
  if (auto made = platform::make_dir_all(paths.folder); !made) {
    return common::fail(std::move(made).error());
  }
  if (auto written = platform::write_whole_file(paths.installer, installer); !written) {
    return common::fail(std::move(written).error());
  }
  if (auto written = platform::write_whole_file(paths.script, bytes_of(script)); !written) {
    return common::fail(std::move(written).error());
  }
  return paths;
}

common::Result<void> launch_update_watchdog(const shell::AppHandle& app,
                                            std::span<const std::uint8_t> installer,
                                            std::string_view script) {
  const auto data_dir = app.local_data_dir();
  if (!data_dir) return common::fail(std::string(kUnknownPath));
  const StagingPaths staging = staging_paths(*data_dir);
  if (auto made = platform::make_dir_all(staging.folder); !made) {
    return common::fail(std::move(made).error());
  }
  // Without the lock, two tills could both find no watchdog and both start one. Where the lock
  // file cannot be opened nothing is handed over: a till that went on would be unguarded.
  const auto lock = platform::lock_file(staging.hand_over_lock, kHandOverLockWait);
  if (!lock) {
    return common::fail(lock.error() == platform::kLockHeldText ? std::string(kWatchdogStillRuns)
                                                                : lock.error());
  }
  // Also asked here: another till may have handed over while this one downloaded.
  if (earlier_watchdog_runs(*data_dir)) return common::fail(std::string(kWatchdogStillRuns));
  auto paths = stage_update_files(*data_dir, installer, script);
  if (!paths) return common::fail(std::move(paths).error());
  auto executable = platform::current_exe_path();
  if (!executable) return common::fail(std::move(executable).error());
  // Without a copy the watchdog still installs; it only has nothing to roll back to (or the
  // copy of an earlier apply, which a failed copy leaves whole).
  if (auto copied = platform::copy_running_executable(paths->rollback); !copied) {
    logging::write_log_line("no se pudo guardar la copia de la version actual: " + copied.error());
  }

  std::vector<std::string> argv = {std::string(kWatchdogProgram)};
  for (auto& argument :
       watchdog_arguments(paths->script, paths->installer, *executable, paths->rollback)) {
    argv.push_back(std::move(argument));
  }
  auto watchdog = platform::start_detached_process(kWatchdogProgram,
                                                   platform::ProgramLookup::kSearchFolders, argv);
  if (!watchdog) return common::fail(std::move(watchdog).error());
  // The watchdog runs whatever becomes of its record: a record that cannot be written only
  // leaves the next apply unguarded.
  (void)platform::replace_file_atomically(paths->watchdog_record, record_text(*watchdog));
  return {};
}

void exit_after_delay(shell::AppHandle app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  app.exit(0);
}

}  // namespace update
