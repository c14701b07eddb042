#pragma once
// The pieces a URL pattern is compiled from, shared by the files of this folder and by
// url_pattern.cpp only: the tokenizer, the canonicalisers of fixed text, the pattern-string
// and constructor-string parsers, and the matcher's automaton.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/url_pattern.h"

namespace shell::url_pattern_internal {

using Part = UrlPattern::Part;
using Step = UrlPattern::Step;
using Component = UrlPattern::Component;

// The automaton's state sets live on the stack while matching; this bounds a component's size.
constexpr std::size_t kMaxSteps = 2048;

// ---- characters ---------------------------------------------------------------------------

inline bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_ascii(std::string_view text);
bool is_all_digits(std::string_view text);
// Byte length of the UTF-8 sequence at `at`; a malformed byte counts as one code point.
std::size_t code_point_length(std::string_view text, std::size_t at);
// Group names follow JavaScript identifiers; only their ASCII letters are recognised here.
bool is_valid_name_code_point(std::string_view code_point, bool first);
std::string quoted(std::string_view text);

// ---- tokens -------------------------------------------------------------------------------

enum class TokenType {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  Asterisk,
  End,
  InvalidChar
};

struct Token {
  TokenType type = TokenType::InvalidChar;
  std::size_t index = 0;  // byte offset in the input
  std::string_view value;
};

enum class TokenizePolicy { Strict, Lenient };

// The tokens of `input`, which they view; the last is End. Under the lenient policy what cannot
// be read becomes an InvalidChar token, under the strict one a failure.
common::Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// ---- options ------------------------------------------------------------------------------

struct Options {
  char delimiter = 0;  // 0: none
  char prefix = 0;     // 0: none
};
constexpr Options kDefaultOptions{};
constexpr Options kHostnameOptions{'.', 0};
constexpr Options kPathnameOptions{'/', '/'};

constexpr std::string_view kFullWildcardRegexp = ".*";
std::string segment_wildcard_regexp(Options options);

// ---- canonicalisation of fixed text (the standard's encoding callbacks) -------------------

using Encoder = common::Result<std::string> (*)(std::string_view);

common::Result<std::string> canonicalize_protocol(std::string_view value);
common::Result<std::string> canonicalize_userinfo(std::string_view value);
common::Result<std::string> canonicalize_hostname(std::string_view value);
common::Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
common::Result<std::string> canonicalize_port(std::string_view value);
common::Result<std::string> canonicalize_pathname(std::string_view value);
common::Result<std::string> canonicalize_opaque_pathname(std::string_view value);
common::Result<std::string> canonicalize_search(std::string_view value);
common::Result<std::string> canonicalize_hash(std::string_view value);

// ---- pattern strings ----------------------------------------------------------------------

// A component's pattern string, tokenized strictly, as a part list whose fixed text `encode`
// has canonicalised.
common::Result<std::vector<Part>> parse_pattern_string(std::vector<Token> tokens, Options options,
                                                       Encoder encode);
// The normalised pattern string of a part list.
std::string generate_pattern_string(const std::vector<Part>& parts, Options options);

// ---- constructor strings ------------------------------------------------------------------

struct PatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
};

// A constructor string such as "https://*.example.com/*" split into its components' pattern
// strings; a component the text does not reach stays unset.
common::Result<PatternInit> parse_constructor_string(std::string_view input);

bool matches_a_special_scheme(const Component& protocol);

// ---- the matcher --------------------------------------------------------------------------

// One component compiled from its pattern string: parts, normalised source, automaton and
// shape. `what` names the component in failures.
common::Result<Component> compile_component(std::string_view what, std::string_view input,
                                            Encoder encode, Options options);

}  // namespace shell::url_pattern_internal
