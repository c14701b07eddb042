#pragma once
// The hand-over of a verified installer to the watchdog, and the delayed exit that lets the
// watchdog take over.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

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

}  // namespace update
