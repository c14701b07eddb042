#pragma once
// Absolute web addresses read as the WHATWG URL Standard's basic URL parser reads them without a
// base, and written back by its serializer: what a browser, and the update service's own tools,
// make of an address. A space in a path is taken and percent-encoded, a backslash separates
// segments in the special schemes, a host goes through IDNA and the IPv4 number forms.
//
// Failures are the standard's failures, named as the reasons below (the common wording of these
// reasons among URL libraries).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace shell {

inline constexpr std::string_view kUrlEmptyHost = "empty host";
inline constexpr std::string_view kUrlInvalidIdna = "invalid international domain name";
inline constexpr std::string_view kUrlInvalidPort = "invalid port number";
inline constexpr std::string_view kUrlInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kUrlInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kUrlInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kUrlRelativeWithoutBase = "relative URL without a base";
inline constexpr std::string_view kUrlTooLong = "URLs more than 4 GB are not supported";

struct WebUrl {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  // Serialised: a domain in ASCII, an IPv4 address in dotted decimal, an IPv6 address in its
  // shortest form between brackets, an opaque host; empty for "file:///". Absent for an address
  // without an authority, such as "mailto:x".
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // absent when none is given or it is the scheme's default
  std::string path;                   // serialised; opaque after "scheme:" without a "/"
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment;
  std::string href;  // the whole serialisation
};

common::Result<WebUrl> parse_web_url(std::string_view input);

}  // namespace shell
