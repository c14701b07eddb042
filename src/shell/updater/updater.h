#pragma once
// The shell's updater component: built afresh for every check from the updater settings and the
// running version, it asks the update service whether a newer release exists for this platform.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/context.h"
#include "shell/runtime/runtime.h"
#include "shell/updater/release_manifest.h"
#include "shell/updater/rfc3339.h"

namespace shell {
class AppHandle;
}

namespace shell::updater {

// The component's settings, the "updater" entry of the configuration's component settings.
struct UpdaterConfig {
  std::vector<std::string> endpoints;  // every one https
  std::string pubkey;                  // Base64 of a minisign public-key file
};

// Refuses settings of the wrong shape and any endpoint that is not https, so no check can ever
// ask such an address.
common::Result<UpdaterConfig> parse_updater_config(const nlohmann::ordered_json& settings);
// The settings the application was built with ("updater"); an application without that entry
// has no endpoints.
common::Result<UpdaterConfig> updater_config_of(const AppContext& context);

// What the build is for, as platform keys and endpoint templates name it.
struct UpdateTarget {
  std::string os;         // "linux" here, "windows" on Windows
  std::string arch;       // "x86_64", …
  std::string installer;  // the kind the build records, "unknown" when it records none
};
// The values this program was built with. The installer kind is the one the build records
// (NUVRO_INSTALLER_KIND), "unknown" when it records none or one the component does not know.
UpdateTarget build_update_target();
// The recorded kind as the component knows it: "nsis", "msi", "deb", "rpm", "appimage", or
// "unknown".
std::string installer_kind(std::string_view recorded);
// "os-arch-installer" (only when the kind is known), then "os-arch".
std::vector<std::string> platform_keys(const UpdateTarget& target);
// The endpoint address with its template variables filled in, before it is parsed.
std::string fill_endpoint_template(std::string_view endpoint, const SemVer& current,
                                   const UpdateTarget& target);

// A release the service offers that is newer than the running version.
struct Update {
  std::string version;  // canonical text: the manifest's version without its leading "v"s
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  std::string download_url;
  std::string signature;
};

// What a read manifest offers the running version: nothing unless its version ranks strictly
// above it; else the entry of the first platform key that finds one, or the failure that names
// the keys tried.
common::Result<std::optional<Update>> select_update(const ReleaseManifest& manifest,
                                                    const SemVer& current,
                                                    const UpdateTarget& target);

class Updater {
 public:
  // Fails with "Updater does not have any endpoints set.", the system's text when the
  // executable's path cannot be had, or "Failed to determine updater package extract path.".
  static common::Result<Updater> create(const UpdaterConfig& config, const SemVer& current,
                                        UpdateTarget target = build_update_target());
  // From the application's settings and its package version.
  static common::Result<Updater> for_app(const AppHandle& app);

  // One exchange per endpoint, in order, on `runtime`'s I/O side: nothing when there is no newer
  // release, or the failure text of the check.
  Task<common::Result<std::optional<Update>>> check(AsyncRuntime& runtime) const;
  Task<common::Result<std::optional<Update>>> check() const;

  // The User-Agent product token: the component's name, "/" and its version.
  static std::string user_agent();

  const std::string& extract_path() const { return extract_path_; }
  const UpdaterConfig& config() const { return config_; }
  const SemVer& current_version() const { return current_; }
  const UpdateTarget& target() const { return target_; }

 private:
  Updater() = default;
  UpdaterConfig config_;
  SemVer current_;
  UpdateTarget target_;
  std::string extract_path_;  // the executable's folder, where installation work happens
};

}  // namespace shell::updater
