#pragma once
// The release manifest the update service answers with: the latest release's version, notes,
// date, and where to download it, either once for every platform or per platform key.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/semver.h"
#include "shell/updater/rfc3339.h"

namespace shell::updater {

struct PlatformEntry {
  std::string url;  // an absolute URL, written back as the URL Standard serializes it
  std::string signature;
};

struct ReleaseManifest {
  SemVer version;  // leading "v" characters removed
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Present: the per-platform form, keyed by platform key. Absent: the flat form in `download`.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<PlatformEntry> download;

  // The entry a platform key finds: in the per-platform form the member named exactly `key`,
  // in the flat form the one download for every key; nothing when there is none.
  const PlatformEntry* entry_for(std::string_view key) const;
};

// Reads the JSON value an answer's body was parsed into. Members are taken in ascending byte
// order of their names (the order nlohmann::json keeps), so of two members with one name only
// the last parsed survives. The first fault ends the reading with the text that names it, such
// as "missing field `version`" or "invalid type: integer `130`, expected a string".
common::Result<ReleaseManifest> read_release_manifest(const nlohmann::json& document);

}  // namespace shell::updater
