#pragma once
// The hand-over of a verified installer to the watchdog, and the delayed exit that lets the
// watchdog take over.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/app.h"

namespace update {

inline constexpr std::string_view kUnknownPath = "unknown path";
inline constexpr std::string_view kStagingFolder = "updates";
inline constexpr std::string_view kInstallerFile = "nuvro-pos-update.exe";
inline constexpr std::string_view kScriptFile = "update-watchdog.ps1";
inline constexpr std::string_view kRollbackFile = "nuvro-pos-previous.exe";
// The watchdog that the last hand-over started: its process id and start time.
inline constexpr std::string_view kWatchdogRecordFile = "update-watchdog.pid";
// Locked by a till from its look at the record until it has written its own, so that the
// hand-overs of two tills never overlap.
inline constexpr std::string_view kHandOverLockFile = "update-watchdog.lock";
inline constexpr std::string_view kWatchdogStillRuns =
    "El vigilante de la actualizaci\xc3\xb3n anterior sigue en marcha; espere a que termine antes "
    "de aplicar otra.";

struct StagingPaths {
  std::string folder;
  std::string installer;
  std::string script;
  std::string rollback;
  std::string watchdog_record;
  std::string hand_over_lock;
};

// The staging folder and its three files below the application's local data folder.
StagingPaths staging_paths(std::string_view local_data_dir);

// Creates the staging folder (and the folders above it), then writes the installer file and
// after it the script file. Stops at the first failure with the system's text; what was written
// before it stays.
common::Result<StagingPaths> stage_update_files(std::string_view local_data_dir,
                                                std::span<const std::uint8_t> installer,
                                                std::string_view script);

// Whether the watchdog that the last hand-over of any till of this user started still runs: its
// record names a process that runs and has the recorded start time, or any start time when the
// record could not give one (0). A record that is not a small regular file counts as none.
// It watches the till it starts for a while after the installer, and installs and starts
// another till when that one is gone: a second hand-over meanwhile makes two watchdogs, which
// go on to start tills and watchdogs of their own.
bool earlier_watchdog_runs(std::string_view local_data_dir);

// Stages the installer and the script, keeps a copy of the running executable for a rollback
// (a failed copy is not reported), starts the watchdog on them, detached, and records it in the
// staging folder, all under the staging folder's hand-over lock: a till that finds it held
// waits for the other hand-over, and then finds its watchdog running. Gives the first failure's
// text: "unknown path" without a local data folder, kWatchdogStillRuns (and nothing staged)
// while an earlier watchdog runs or another till's hand-over holds the lock for longer than any
// hand-over takes, "program not found" without a PowerShell, else the system's text (also when
// the lock file cannot be opened). What was written before a failure stays. A failed copy is
// logged and leaves the copy of an earlier apply whole.
common::Result<void> launch_update_watchdog(const shell::AppHandle& app,
                                            std::span<const std::uint8_t> installer,
                                            std::string_view script);

// The exit thread's body: half a second for the answer to reach the page, then the application
// ends with exit code 0.
void exit_after_delay(shell::AppHandle app);

}  // namespace update
