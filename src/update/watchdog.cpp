#include "update/watchdog.h"

#include "platform/fs.h"

namespace update {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

StagingPaths staging_paths(std::string_view local_data_dir) {
  StagingPaths paths;
  paths.folder = platform::path_join(local_data_dir, kStagingFolder);
  paths.installer = platform::path_join(paths.folder, kInstallerFile);
  paths.script = platform::path_join(paths.folder, kScriptFile);
  paths.rollback = platform::path_join(paths.folder, kRollbackFile);
  return paths;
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

}  // namespace update
