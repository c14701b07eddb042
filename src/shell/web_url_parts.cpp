/*
 * Provides the parser pieces shared with other canonicalisers: percent-encoding by set, forbidden
 * host and domain bytes, IPv4 number parsing and dot-segment tests. append_percent_encoded always
 * encodes controls, DEL and non-ASCII bytes, and extra_bytes adds each set's own printable bytes.
 * ends_in_a_number decides whether ipv4_address_text is tried. Both split the host on dots and
 * drop one trailing empty label.
 */
#include "shell/web_url_parts.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/text.h"

namespace shell::web_url_parts {
namespace {

// Returns the printable bytes each set encodes on top of the ones always encoded.
std::string_view extra_bytes(EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control:
      return "";
    case EncodeSet::Fragment:
      return " \"<>`";
    case EncodeSet::Query:
      return " \"#<>";
    case EncodeSet::SpecialQuery:
      return " \"#<>'";
    case EncodeSet::Path:
      return " \"#<>?^`{}";
    case EncodeSet::Userinfo:
      return " \"#<>?^`{}/:;=@[\\]|";
  }
  return "";
}

// Always returns at least one part. "a..b." gives "a", "", "b", "", so callers can spot a trailing
// dot.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t dot = text.find('.', at);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(at));
      return parts;
    }
    parts.push_back(text.substr(at, dot - at));
    at = dot + 1;
  }
}

// Values beyond any address are held at this bound: they fail as too large all the same.
constexpr std::uint64_t kIpv4NumberBound = std::uint64_t{1} << 40;

// "0x" alone is 0.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part, as from "1..2", is no number.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // "0x1f" is 31 and "017" is octal 15, while "0" alone stays decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = common::hex_digit_value(c);
    // hex_digit_value also accepts a–f, so the radix check rejects "09" in octal and "1a" in
    // decimal.
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Clamping to the bound keeps the multiplication from wrapping.
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kIpv4NumberBound);
  }
  return value;
}

// lower must already be lower case, since only text is folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

void append_percent_encoded(std::string& out, char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  // A space encodes as "%20" and a byte 0xC3 as "%C3", in upper-case hex.
  if (byte <= 0x1F || byte >= 0x7F || extra_bytes(set).find(c) != std::string_view::npos) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  } else {
    out += c;
  }
}

std::string percent_encoded(std::string_view text, EncodeSet set) {
  std::string out;
  for (const char c : text) append_percent_encoded(out, c, set);
  return out;
}

bool is_forbidden_host_byte(char c) {
  // The length is given explicitly so the leading NUL byte is part of the set.
  static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return kForbidden.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x1F || byte == 0x7F || c == '%' || is_forbidden_host_byte(c);
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_on_dots(host);
  // A trailing dot is ignored, as in "1.2.3.4.". An empty host has no number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // An all-digit label is a number at once. Otherwise ipv4_number decides, so "0x" and "0x1f"
  // count while "foo" does not.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_address_text(std::string_view host) {
  auto parts = split_on_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  const std::size_t leading = numbers.size() - 1;
  for (std::size_t i = 0; i < leading; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the 4 − leading bytes the others leave. "192.168.1" has leading 2, so the
  // last part must be below 1 << 16, and it gives 192.168.0.1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (4 - leading)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i < leading; ++i) address += numbers[i] << (8 * (3 - i));

  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
         equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

}  // namespace shell::web_url_parts
