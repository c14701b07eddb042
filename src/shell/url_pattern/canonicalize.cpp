// The standard's encoding callbacks: how fixed text of each component is canonicalised, as a
// URL parser would write that component.

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "shell/url_pattern/internal.h"
#include "shell/web_url_parts.h"

namespace shell::url_pattern_internal {
namespace {

using web_url_parts::EncodeSet;
using web_url_parts::percent_encoded;

common::Result<std::string> parse_ipv4(std::string_view input) {
  auto address = web_url_parts::ipv4_address_text(input);
  if (!address) return common::fail("invalid IPv4 address " + quoted(input));
  return std::move(*address);
}

}  // namespace

common::Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // What parsing value + "://dummy.invalid/" would accept as a scheme, lower-cased.
  if (!is_ascii_alpha(value[0])) return common::fail("invalid scheme " + quoted(value));
  std::string out;
  for (char c : value) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return common::fail("invalid scheme " + quoted(value));
    }
    out += to_lower(c);
  }
  return out;
}

common::Result<std::string> canonicalize_userinfo(std::string_view value) {
  return percent_encoded(value, EncodeSet::Userinfo);
}

common::Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // The standard parses `value` as the host of a special URL. Where that parse would stop early
  // and keep only the text before a "/", "?", "#" or "\", this refuses the text instead: a
  // host pattern that silently loses its tail is never what was meant.
  const std::string domain = common::percent_decode(value);
  if (!is_ascii(domain)) return common::fail("non-ASCII host name " + quoted(value));
  std::string out;
  for (char c : domain) {
    if (web_url_parts::is_forbidden_domain_byte(c)) {
      return common::fail("invalid host name " + quoted(value));
    }
    out += to_lower(c);
  }
  if (web_url_parts::ends_in_a_number(out)) return parse_ipv4(out);
  return out;
}

common::Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return common::fail("invalid IPv6 host name " + quoted(value));
    }
    out += to_lower(c);
  }
  return out;
}

common::Result<std::string> canonicalize_port(std::string_view value) {
  if (value.empty()) return std::string();
  // The port state of a URL parser under a state override: leading digits, the rest ignored.
  std::uint32_t port = 0;
  std::size_t digits = 0;
  while (digits < value.size() && is_ascii_digit(value[digits])) {
    port = port * 10 + static_cast<std::uint32_t>(value[digits] - '0');
    if (port > 65535) return common::fail("invalid port " + quoted(value));
    ++digits;
  }
  if (digits == 0) return common::fail("invalid port " + quoted(value));
  // The standard canonicalises against a dummy https URL, so that "443" would drop out as a
  // default port even under "http:". Which port is the default is left to the pattern's own
  // scheme instead (see UrlPatternCompiler::create).
  return std::to_string(port);
}

common::Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A piece of a path, parsed as a special URL's path. A piece without a leading "/" gets "/-"
  // in front so that the parser neither adds a slash nor folds a leading dot segment.
  const bool leading_slash = value[0] == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified.append(value);
  std::vector<std::string> segments;
  std::string buffer;
  for (std::size_t i = 1; i <= modified.size(); ++i) {
    const bool end = i == modified.size();
    if (end || modified[i] == '/' || modified[i] == '\\') {
      if (web_url_parts::is_double_dot_segment(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (end) segments.emplace_back();
      } else if (web_url_parts::is_single_dot_segment(buffer)) {
        if (end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      continue;
    }
    web_url_parts::append_percent_encoded(buffer, modified[i], EncodeSet::Path);
  }
  std::string result;
  for (const std::string& segment : segments) result.append("/").append(segment);
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

common::Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  return percent_encoded(value, EncodeSet::C0Control);
}

common::Result<std::string> canonicalize_search(std::string_view value) {
  return percent_encoded(value, EncodeSet::SpecialQuery);
}

common::Result<std::string> canonicalize_hash(std::string_view value) {
  return percent_encoded(value, EncodeSet::Fragment);
}

}  // namespace shell::url_pattern_internal
