#pragma once
// An absolute URL split into the components that URL patterns match against. Parsing is
// libcurl's URL API; components hold their canonical (percent-encoded) text.

#include <string>
#include <string_view>

#include "common/result.h"

namespace shell {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // empty when absent
  std::string password;
  std::string host;      // lower case; IPv6 literals keep their brackets
  std::string port;      // empty when absent or the scheme's default port
  std::string path;      // "/" for an empty path of a special scheme
  std::string query;     // without "?"
  std::string fragment;  // without "#"
  std::string href;      // the whole address as given
};

// Gives the parser's own error text on failure.
common::Result<Url> parse_url(std::string_view text);

// Only an address written exactly as a WHATWG URL serializer writes it: for such a text the
// engine's reading and ours agree on every component. Any other spelling, however the engine
// would read it, fails with kNotCanonical.
inline constexpr std::string_view kNotCanonical =
    "the address is not written in its canonical form";
common::Result<Url> parse_canonical_url(std::string_view text);

// The default port of a special scheme ("http", "https", "ws", "wss", "ftp"); empty otherwise.
std::string_view default_port(std::string_view scheme);

}  // namespace shell
