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

struct StagingPaths {
  std::string folder;
  std::string installer;
  std::string script;
  std::string rollback;
};

// The staging folder and its three files below the application's local data folder.
StagingPaths staging_paths(std::string_view local_data_dir);

// Creates the staging folder (and the folders above it), then writes the installer file and
// after it the script file. Stops at the first failure with the system's text; what was written
// before it stays.
common::Result<StagingPaths> stage_update_files(std::string_view local_data_dir,
                                                std::span<const std::uint8_t> installer,
                                                std::string_view script);

// Stages the installer and the script, keeps a copy of the running executable for a rollback
// (a failed copy is not reported) and starts the watchdog on them, detached. Gives the first
// failure's text: "unknown path" without a local data folder, "program not found" without a
// PowerShell, else the system's text. What was written before a failure stays.
common::Result<void> launch_update_watchdog(const shell::AppHandle& app,
                                            std::span<const std::uint8_t> installer,
                                            std::string_view script);

// The exit thread's body: half a second for the answer to reach the page, then the application
// ends with exit code 0.
void exit_after_delay(shell::AppHandle app);

}  // namespace update
