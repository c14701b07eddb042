/*
 * Derives the platform keys a release manifest is searched with, from the build's OS, architecture
 * and installer kind.
 */
#include <array>
#include <string>
#include <string_view>

#include "shell/updater/updater.h"

namespace shell::updater {
namespace {

constexpr std::string_view kUnknownInstaller = "unknown";
constexpr std::array<std::string_view, 5> kKnownInstallers = {"nsis", "msi", "deb", "rpm",
                                                              "appimage"};

}  // namespace

std::string installer_kind(std::string_view recorded) {
  for (const auto known : kKnownInstallers) {
    // Matching is exact and case-sensitive: "MSI" becomes "unknown".
    if (recorded == known) return std::string(known);
  }
  return std::string(kUnknownInstaller);
}

UpdateTarget build_update_target() {
  return {NUVRO_UPDATE_OS, NUVRO_UPDATE_ARCH, installer_kind(NUVRO_INSTALLER_KIND)};
}

std::vector<std::string> platform_keys(const UpdateTarget& target) {
  std::vector<std::string> keys;
  const std::string base = target.os + "-" + target.arch;
  // For linux, x86_64 and deb this gives "linux-x86_64-deb" then "linux-x86_64"; an unknown kind
  // gives only the second.
  if (target.installer != kUnknownInstaller) keys.push_back(base + "-" + target.installer);
  keys.push_back(base);
  return keys;
}

}  // namespace shell::updater
