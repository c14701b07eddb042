// The standard's encoding callbacks: how fixed text of each component is canonicalised, as a
// URL parser would write that component.

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "shell/url_pattern/internal.h"

namespace shell::url_pattern_internal {
namespace {

bool in_c0_control_set(unsigned char c) {
  return c < 0x20 || c > 0x7E;
}

bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_special_query_set(unsigned char c) {
  return in_query_set(c) || c == '\'';
}

bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

void percent_encode_into(std::string& out, unsigned char c, bool (*in_set)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c)) {
    out += static_cast<char>(c);
    return;
  }
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

std::string percent_encode(std::string_view text, bool (*in_set)(unsigned char)) {
  std::string out;
  for (char c : text) percent_encode_into(out, static_cast<unsigned char>(c), in_set);
  return out;
}

// The WHATWG IPv4 number parser; nullopt is failure. Values are capped well above 2^32.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = -1;
    if (radix == 16) digit = common::hex_digit_value(c);
    if (radix != 16 && is_ascii_digit(c) && c - '0' < radix) digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * radix + digit;
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

common::Result<std::string> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return common::fail("invalid IPv4 address " + quoted(input));
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return common::fail("invalid IPv4 address " + quoted(input));
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return common::fail("invalid IPv4 address " + quoted(input));
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return common::fail("invalid IPv4 address " + quoted(input));
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return c <= 0x20 || c == 0x7F ||
         std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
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
  return percent_encode(value, in_userinfo_set);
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
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return common::fail("invalid host name " + quoted(value));
    }
    out += to_lower(c);
  }
  if (ends_in_a_number(out)) return parse_ipv4(out);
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
      if (is_double_dot_segment(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (end) segments.emplace_back();
      } else if (is_single_dot_segment(buffer)) {
        if (end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      continue;
    }
    percent_encode_into(buffer, static_cast<unsigned char>(modified[i]), in_path_set);
  }
  std::string result;
  for (const std::string& segment : segments) result.append("/").append(segment);
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

common::Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  return percent_encode(value, in_c0_control_set);
}

common::Result<std::string> canonicalize_search(std::string_view value) {
  return percent_encode(value, in_special_query_set);
}

common::Result<std::string> canonicalize_hash(std::string_view value) {
  return percent_encode(value, in_fragment_set);
}

}  // namespace shell::url_pattern_internal
