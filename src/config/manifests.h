#pragma once
// The permission catalogue: one manifest per source of page commands. Fixed at build time; the
// capability table is prepared from it and nothing consults it while the till runs.

#include <string_view>

#include "shell/acl.h"

namespace config {

// Names the capability table is prepared from, written once here.
inline constexpr std::string_view kAppManifest = "__app-acl__";
inline constexpr std::string_view kAppPermission = "allow-nuvro-pos";
inline constexpr std::string_view kCoreManifest = "core";
inline constexpr std::string_view kDefaultSet = "default";

shell::ManifestTable build_manifest_table();

}  // namespace config
