#pragma once
// The capability table handed to the shell, prepared from the permission catalogue: the POS
// capability's references expanded into one row per granted command.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/acl.h"

namespace config {

// The commands a reference stands for, under the names pages call them by, in expansion order.
struct Expansion {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

// `reference` is a bare identifier of `manifest`, or "<manifest>:<identifier>" (the manifest name
// being everything before the last colon). Unknown names and sets that contain themselves are
// errors, not crashes.
common::Result<Expansion> expand_reference(const shell::ManifestTable& manifests,
                                           std::string_view manifest, std::string_view reference);

// Every row carries the same three grants for the window "main": local pages, https pages of
// `maker_host`, and https pages of its sub-domains.
common::Result<shell::CapabilityTable> build_capability_table(const shell::ManifestTable& manifests,
                                                              std::string_view maker_host);

}  // namespace config
