#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace shell {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A numeric part: digits only, no leading zero unless it is "0", and within 64 bits.
common::Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (text.empty() || !all_digits(text)) {
    return common::fail(std::string(what) + " is not a number");
  }
  if (text.size() > 1 && text.front() == '0') {
    return common::fail(std::string(what) + " has a leading zero");
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return common::fail(std::string(what) + " is too large");
  }
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. Numeric pre-release identifiers may not
// have leading zeros; build metadata may.
common::Result<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                           std::string_view what,
                                                           bool numeric_without_leading_zero) {
  std::vector<std::string> identifiers;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty()) {
      return common::fail(std::string(what) + " has an empty identifier");
    }
    for (char c : identifier) {
      if (!is_identifier_char(c)) {
        return common::fail(std::string(what) + " has an invalid character");
      }
    }
    if (numeric_without_leading_zero && identifier.size() > 1 && identifier.front() == '0' &&
        all_digits(identifier)) {
      return common::fail(std::string(what) + " has a numeric identifier with a leading zero");
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) return identifiers;
    text.remove_prefix(dot + 1);
  }
}

common::Result<SemVer> parse_parts(std::string_view text) {
  SemVer version;
  std::string_view core = text;

  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(core.substr(plus + 1), "build metadata", false);
    if (!build) return common::pass_error(std::move(build));
    version.build = std::move(build).value();
    core = core.substr(0, plus);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(core.substr(dash + 1), "pre-release", true);
    if (!pre) return common::pass_error(std::move(pre));
    version.pre = std::move(pre).value();
    core = core.substr(0, dash);
  }

  const std::size_t first_dot = core.find('.');
  const std::size_t second_dot =
      first_dot == std::string_view::npos ? first_dot : core.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) {
    return common::fail("version must have the form major.minor.patch");
  }
  auto major = parse_number(core.substr(0, first_dot), "major version");
  if (!major) return common::pass_error(std::move(major));
  auto minor =
      parse_number(core.substr(first_dot + 1, second_dot - first_dot - 1), "minor version");
  if (!minor) return common::pass_error(std::move(minor));
  auto patch = parse_number(core.substr(second_dot + 1), "patch version");
  if (!patch) return common::pass_error(std::move(patch));

  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace

common::Result<SemVer> parse_semver(std::string_view text) {
  auto version = parse_parts(text);
  if (!version) {
    return common::fail("invalid version \"" + std::string(text) + "\": " + version.error());
  }
  return version;
}

}  // namespace shell
