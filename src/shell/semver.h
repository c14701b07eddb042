#pragma once
// Semantic Versioning 2.0.0 versions: the strict parser, the canonical text and the order the
// updater ranks releases by.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers
};

// Nothing may stand before or after the version. Failures read like "unexpected character 'V'
// while parsing major version number" or "invalid leading zero in minor version number".
common::Result<SemVer> parse_semver(std::string_view text);

// MAJOR.MINOR.PATCH[-pre][+build]: for a parsed version, exactly the text it was parsed from.
std::string semver_text(const SemVer& version);

// Numbers, then pre-release precedence, then build metadata, which this order does not leave
// out: no build metadata ranks lowest, and among numeric identifiers of equal value more leading
// zeros rank higher (0 < 00 < 1 < 01 < 001 < 2). Equal only when every part is equal.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace shell
