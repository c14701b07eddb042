/*
 * Compiles a constructor string into a UrlPattern and matches parsed addresses against it.
 * parse_constructor_string first splits the text into component strings. Any component the text
 * leaves unset becomes "*". compile_component then canonicalises and compiles each string into a
 * Component. Protocol through port are compiled first, because whether the compiled scheme pattern
 * matches a special scheme decides how the pathname is encoded. compile() and
 * compile_remote_pattern() share this path and differ only in the fill-in rules applied before
 * compiling.
 */
#include "shell/url_pattern.h"

#include <optional>
#include <string>
#include <utility>

#include "shell/url_pattern/internal.h"

namespace shell {
namespace {

using namespace url_pattern_internal;

// Decided on the raw hostname before canonicalisation. A leading "[", or a "{" or "\" directly
// before one, marks an IPv6 literal. Such a hostname uses the IPv6 encoder, which keeps brackets
// and colons. For example "[::1]" and "{[::1]}" are true, and "x" is too short and is false.
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

}  // namespace

struct UrlPatternCompiler {
  enum class FillIn { None, RemoteGrant };

  static common::Result<UrlPattern> create(std::string_view text, FillIn fill_in) {
    auto parsed = parse_constructor_string(text);
    if (!parsed) return common::pass_error(std::move(parsed));
    PatternInit init = std::move(parsed).value();
    // Without a base address there is nothing to resolve a relative pattern against.
    if (!init.protocol) return common::fail("the pattern names no scheme");

    if (fill_in == FillIn::RemoteGrant) {
      if (!init.search || init.search->empty()) init.search = "*";
      if (!init.hash || init.hash->empty()) init.hash = "*";
      if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
    }
    // Each component string is left holding only its own text, without the ":", "?" or "#" that
    // introduced it.
    if (!init.protocol->empty() && init.protocol->back() == ':') init.protocol->pop_back();
    if (init.search && !init.search->empty() && init.search->front() == '?') {
      init.search->erase(0, 1);
    }
    if (init.hash && !init.hash->empty() && init.hash->front() == '#') init.hash->erase(0, 1);
    // An unset component matches anything; one set to the empty string is kept as given.
    for (std::optional<std::string>* component :
         {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
          &init.pathname, &init.search, &init.hash}) {
      if (!*component) *component = "*";
    }
    // The scheme's default port, however many leading zeros it is written with, is no port:
    // a parsed address never carries its default port either.
    std::string scheme = *init.protocol;
    for (char& c : scheme) c = to_lower(c);
    const std::string_view default_port = shell::default_port(scheme);
    if (!default_port.empty() && is_all_digits(*init.port)) {
      auto canonical = canonicalize_port(*init.port);
      if (canonical && *canonical == default_port) init.port = "";
    }

    UrlPattern pattern;
    struct Compile {
      UrlPattern::Component* target;
      std::string_view what;
      const std::string& input;
      Encoder encode;
      Options options;
    };
    const bool ipv6 = hostname_pattern_is_an_ipv6_address(*init.hostname);
    const Compile before_path[] = {
        {&pattern.protocol_, "protocol", *init.protocol, canonicalize_protocol, kDefaultOptions},
        {&pattern.username_, "username", *init.username, canonicalize_userinfo, kDefaultOptions},
        {&pattern.password_, "password", *init.password, canonicalize_userinfo, kDefaultOptions},
        {&pattern.hostname_, "hostname", *init.hostname,
         ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname, kHostnameOptions},
        {&pattern.port_, "port", *init.port, canonicalize_port, kDefaultOptions},
    };
    // The first component that fails to compile ends the whole compile with its error.
    for (const Compile& step : before_path) {
      auto component = compile_component(step.what, step.input, step.encode, step.options);
      if (!component) return common::pass_error(std::move(component));
      *step.target = std::move(component).value();
    }
    // Taken from the compiled scheme pattern, so "*" counts as special: it matches "http". That
    // pathname then gets dot-segment folding and the pathname options.
    const bool special = matches_a_special_scheme(pattern.protocol_);
    const Compile from_path[] = {
        {&pattern.pathname_, "pathname", *init.pathname,
         special ? canonicalize_pathname : canonicalize_opaque_pathname,
         special ? kPathnameOptions : kDefaultOptions},
        {&pattern.search_, "search", *init.search, canonicalize_search, kDefaultOptions},
        {&pattern.hash_, "hash", *init.hash, canonicalize_hash, kDefaultOptions},
    };
    for (const Compile& step : from_path) {
      auto component = compile_component(step.what, step.input, step.encode, step.options);
      if (!component) return common::pass_error(std::move(component));
      *step.target = std::move(component).value();
    }
    return pattern;
  }
};

common::Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  return UrlPatternCompiler::create(text, UrlPatternCompiler::FillIn::None);
}

// All eight must match, checked in order and stopping at the first mismatch. A default port is
// compared as the empty string on both sides.
bool UrlPattern::matches(const Url& url) const {
  return protocol_.matches(url.scheme) && username_.matches(url.username) &&
         password_.matches(url.password) && hostname_.matches(url.host) &&
         port_.matches(url.port) && pathname_.matches(url.path) && search_.matches(url.query) &&
         hash_.matches(url.fragment);
}

// The compiled pattern is made immutable and shared, so several owners can hold one grant's
// pattern.
common::Result<std::shared_ptr<const UrlPattern>> compile_remote_pattern(std::string_view text) {
  auto pattern = UrlPatternCompiler::create(text, UrlPatternCompiler::FillIn::RemoteGrant);
  if (!pattern) return common::pass_error(std::move(pattern));
  return std::shared_ptr<const UrlPattern>(
      std::make_shared<const UrlPattern>(std::move(pattern).value()));
}

}  // namespace shell
