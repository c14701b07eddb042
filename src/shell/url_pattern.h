#pragma once
// URL patterns as the WHATWG URL Pattern standard defines them, compiled from a constructor
// string. Compiled once; matching allocates nothing.
//
// Supported: fixed text, "*" (full wildcard), ":name" (segment wildcard: no "." in a hostname,
// no "/" in a pathname), "{...}" groups, the modifiers "?", "*" and "+", and "(...)" only where
// it spells one of the two wildcards ("(.*)", or the component's segment wildcard). Any other
// regular expression group is refused when compiling, as are non-ASCII host names (no IDNA here).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/url.h"

namespace shell {

class UrlPattern {
 public:
  // `text` is a constructor string such as "https://*.example.com/*". The fill-in rules for
  // remote grants (missing or empty query and fragment, and a missing, empty or "/" path, become
  // "*") are applied by compile_remote_pattern(), not here.
  static common::Result<UrlPattern> compile(std::string_view text);

  bool matches(const Url& url) const;

  // One entry of a component's part list, as the standard parses a pattern string.
  struct Part {
    enum class Type : std::uint8_t { FixedText, SegmentWildcard, FullWildcard };
    enum class Modifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };
    Type type = Type::FixedText;
    Modifier modifier = Modifier::None;
    std::string value;  // fixed text only, already canonicalised for its component
    std::string name;   // groups only: the ":name", or "0", "1", ... for unnamed ones
    std::string prefix;
    std::string suffix;
  };

  // One instruction of a component's matcher: a small automaton built once from the part list
  // and run over the component's bytes with fixed-size state sets, so that matching neither
  // allocates nor backtracks.
  struct Step {
    enum class Op : std::uint8_t { Match, Byte, NotByte, AnyByte, Split };
    Op op = Op::Match;
    char byte = 0;
    std::uint16_t next = 0;
    std::uint16_t alt = 0;  // Split only
  };

  struct Component {
    std::vector<Part> parts;
    std::string source;  // the component's normalised pattern string, for diagnostics and tests
    std::vector<Step> program;
    std::uint16_t start = 0;
    // Fixed text, with at most one "*" before or after it: compared directly, without the
    // automaton.
    enum class Shape : std::uint8_t { Program, Exact, Prefix, Suffix };
    Shape shape = Shape::Program;
    std::string fixed;
    bool matches(std::string_view text) const;
  };
  const Component& protocol() const { return protocol_; }
  const Component& username() const { return username_; }
  const Component& password() const { return password_; }
  const Component& hostname() const { return hostname_; }
  const Component& port() const { return port_; }
  const Component& pathname() const { return pathname_; }
  const Component& search() const { return search_; }
  const Component& hash() const { return hash_; }

 private:
  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
  friend struct UrlPatternCompiler;
};

// A remote grant's pattern: the constructor string with the three fill-in rules applied.
common::Result<std::shared_ptr<const UrlPattern>> compile_remote_pattern(std::string_view text);

}  // namespace shell
