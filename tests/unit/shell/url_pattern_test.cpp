/*
 * Tests shell::UrlPattern, which compiles a URL pattern's constructor string into eight
 * components: protocol, username, password, hostname, port, pathname, search and hash. Each
 * component has a normalised source string, a matches method and a shape that picks between a
 * direct comparison and an automaton. It also tests compile_remote_pattern, which compiles the
 * same text but fills in path, query and fragment differently. The tests check how a string is
 * split, which texts are refused, how full URLs and single components match, that the direct
 * comparison agrees with the automaton, and that the two origin patterns built on kHost admit only
 * that host's https pages.
 */
#include "shell/url_pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// The one host that both origin patterns below are built on.
constexpr const char* kHost = "nuvro.example";

// https, exactly kHost on its default port, and any path.
std::string own_host_pattern() {
  return std::string("https://") + kHost + "/*";
}
// https, any text followed by "." and kHost, and any path. The text may be empty, so ".kHost"
// matches as well.
std::string sub_domain_pattern() {
  return std::string("https://*.") + kHost + "/*";
}

// On failure this records the error and returns a default-constructed pattern, so the calling test
// carries on and reports its other checks.
shell::UrlPattern compiled(const std::string& text) {
  auto pattern = shell::UrlPattern::compile(text);
  EXPECT_TRUE(pattern.has_value()) << text << ": " << pattern.error();
  return pattern ? std::move(pattern).value() : shell::UrlPattern();
}

// The address is parsed first. One that cannot be parsed records a failure and counts as no match.
bool matches(const shell::UrlPattern& pattern, const std::string& address) {
  auto url = shell::parse_url(address);
  EXPECT_TRUE(url.has_value()) << address << ": " << url.error();
  return url && pattern.matches(*url);
}

// The normalised pattern string of each component, as the standard's getters give them.
struct Components {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

// The braced list follows the field order of Components, so the two must change together.
Components components_of(const shell::UrlPattern& p) {
  return {p.protocol().source, p.username().source, p.password().source, p.hostname().source,
          p.port().source,     p.pathname().source, p.search().source,   p.hash().source};
}

void expect_components(const shell::UrlPattern& pattern, const Components& expected) {
  const Components actual = components_of(pattern);
  EXPECT_EQ(actual.protocol, expected.protocol);
  EXPECT_EQ(actual.username, expected.username);
  EXPECT_EQ(actual.password, expected.password);
  EXPECT_EQ(actual.hostname, expected.hostname);
  EXPECT_EQ(actual.port, expected.port);
  EXPECT_EQ(actual.pathname, expected.pathname);
  EXPECT_EQ(actual.search, expected.search);
  EXPECT_EQ(actual.hash, expected.hash);
}

struct SplitCase {
  std::string text;
  Components expected;
};

TEST(UrlPatternCompile, SplitsAConstructorStringIntoComponents) {
  // A username or password that is not written becomes "*", but an unwritten port becomes "",
  // which allows only the scheme's default port. Hostnames that contain pattern syntax, such as
  // "{:subdomain.}?", keep it as written.
  const SplitCase cases[] = {
      {"https://example.com/:category/*",
       {"https", "*", "*", "example.com", "", "/:category/*", "*", "*"}},
      {"http{s}?://{:subdomain.}?shop.example/products/:id#reviews",
       {"http{s}?", "*", "*", "{:subdomain.}?shop.example", "", "/products/:id", "", "reviews"}},
      {"https://*.nuvro.example/*", {"https", "*", "*", "*.nuvro.example", "", "/*", "*", "*"}},
      {"https://nuvro.example:8080/path/:id",
       {"https", "*", "*", "nuvro.example", "8080", "/path/:id", "*", "*"}},
      // After "*" a "?" is its modifier, not the start of the query...
      {"http://x/*?q#h", {"http", "*", "*", "x", "", "/*?q", "", "h"}},
      // ...unless it is escaped; after plain text it starts the query.
      {"http://x/*\\?q#h", {"http", "*", "*", "x", "", "/*", "q", "h"}},
      {"http://x/a?q#h", {"http", "*", "*", "x", "", "/a", "q", "h"}},
      // Components after the last one written are wildcards; a path skipped before a query or
      // fragment is "/", one skipped before a fragment leaves an empty query.
      {"https://nuvro.example", {"https", "*", "*", "nuvro.example", "", "*", "*", "*"}},
      {"https://nuvro.example/", {"https", "*", "*", "nuvro.example", "", "/", "*", "*"}},
      {"https://nuvro.example/x?", {"https", "*", "*", "nuvro.example", "", "/x", "", "*"}},
      {"https://nuvro.example/x#", {"https", "*", "*", "nuvro.example", "", "/x", "", ""}},
      {"https://nuvro.example?a", {"https", "*", "*", "nuvro.example", "", "/", "a", "*"}},
      {"https://nuvro.example#h", {"https", "*", "*", "nuvro.example", "", "/", "", "h"}},
      {"https://u@nuvro.example/*", {"https", "u", "*", "nuvro.example", "", "/*", "*", "*"}},
      // ":p" is a group name, so the password needs its colon escaped.
      {"https://u:p@nuvro.example/*", {"https", "u:p", "*", "nuvro.example", "", "/*", "*", "*"}},
      {"https://u\\:p@nuvro.example/*", {"https", "u", "p", "nuvro.example", "", "/*", "*", "*"}},
      // Fixed text is canonicalised for its component.
      {"HTTPS://NUVRO.Example/*", {"https", "*", "*", "nuvro.example", "", "/*", "*", "*"}},
      {"https://nuvro.example/a/../b/c d",
       {"https", "*", "*", "nuvro.example", "", "/b/c%20d", "*", "*"}},
      {"https://nuvro.example/caf\xC3\xA9",
       {"https", "*", "*", "nuvro.example", "", "/caf%C3%A9", "*", "*"}},
      {"https://0x7f.1/*", {"https", "*", "*", "127.0.0.1", "", "/*", "*", "*"}},
      // The scheme's default port is no port, however it is written; another scheme's stays.
      {"https://nuvro.example:443/*", {"https", "*", "*", "nuvro.example", "", "/*", "*", "*"}},
      {"https://nuvro.example:0443/*", {"https", "*", "*", "nuvro.example", "", "/*", "*", "*"}},
      {"HTTPS://nuvro.example:443/*", {"https", "*", "*", "nuvro.example", "", "/*", "*", "*"}},
      {"http://nuvro.example:80/*", {"http", "*", "*", "nuvro.example", "", "/*", "*", "*"}},
      {"http://nuvro.example:443/*", {"http", "*", "*", "nuvro.example", "443", "/*", "*", "*"}},
      {"https://nuvro.example:*/*", {"https", "*", "*", "nuvro.example", "*", "/*", "*", "*"}},
      // IPv6 colons must be escaped, or they would read as group names.
      {"https://[\\:\\:1]:8080/*", {"https", "*", "*", "[\\:\\:1]", "8080", "/*", "*", "*"}},
      // "(.*)" and a component's segment wildcard written as a group are the wildcards.
      {"https://h/(.*)", {"https", "*", "*", "h", "", "/*", "*", "*"}},
      {"https://h/:rest(.*)", {"https", "*", "*", "h", "", "/:rest(.*)", "*", "*"}},
      {"https://h/([^\\/]+?)", {"https", "*", "*", "h", "", "/([^\\/]+?)", "*", "*"}},
      // A scheme that is not special, without "//", has an opaque path and an empty host.
      {"mailto:*", {"mailto", "*", "*", "", "", "*", "*", "*"}},
      {"data\\:text/plain,:body", {"data", "*", "*", "", "", "text/plain,:body", "*", "*"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text must compile, and compiled() records a failure for any that does not, before the
    // components are compared.
    expect_components(compiled(c.text), c.expected);
  }
}

TEST(UrlPatternCompile, RefusesWhatItCannotCompile) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // Reasons are matched as substrings. "data:text/plain" has no scheme because ":text" reads as a
  // group name. An unescaped "[::1]" is refused for its hostname. A percent-encoded slash or a
  // non-ASCII host name is refused rather than converted. The 3000-character path is over the
  // pattern length limit.
  const Case cases[] = {
      {"nuvro.example/*", "names no scheme"},
      {"/restaurant-pos", "names no scheme"},
      // ":text" is a group name, so this has no scheme either.
      {"data:text/plain", "names no scheme"},
      {"ht tp://h/*", "invalid scheme"},
      {"https://nuvro(.example/*", "hostname \"nuvro(.example\""},
      {"https://h/:", "not followed by a group name"},
      {"https://h/\\", "escapes nothing"},
      {"https://h/{a", "not closed"},
      {"https://h/a}", "unexpected \"}\""},
      {"https://h/:a/:a", "duplicate group name \"a\""},
      {"https://h/:id([0-9]+)", "regular expression groups are not supported"},
      {"https://h:99999/", "invalid port"},
      {"https://a b/*", "invalid host name"},
      {"https://a%2Fb/*", "invalid host name"},
      {"https://\xC3\xB1.example/*", "non-ASCII host name"},
      {"https://[::1]/*", "hostname"},
      {"https://[\\:\\:g]/*", "invalid IPv6 host name"},
      {"https://h/" + std::string(3000, 'a'), "pattern too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto pattern = shell::UrlPattern::compile(c.text);
    ASSERT_FALSE(pattern.has_value());
    EXPECT_THAT(pattern.error(), HasSubstr(c.reason));
    // Every text that compile refuses must also be refused by compile_remote_pattern.
    EXPECT_FALSE(shell::compile_remote_pattern(c.text).has_value());
  }
}

struct MatchCase {
  std::string address;
  bool expected;
};

void expect_matches(const std::string& text, const std::vector<MatchCase>& cases) {
  // The pattern is compiled once, and each address is parsed and matched against all components.
  const shell::UrlPattern pattern = compiled(text);
  for (const MatchCase& c : cases) {
    EXPECT_EQ(matches(pattern, c.address), c.expected) << text << " against " << c.address;
  }
}

TEST(UrlPatternMatch, FollowsTheStandardsExamples) {
  // ":category" needs a non-empty segment, so the bare root fails. Port 8443 fails because an
  // unwritten port allows only the default one.
  expect_matches("https://example.com/:category/*",
                 {{"https://example.com/products/", true},
                  {"https://example.com/blog/our-greatest-product-ever", true},
                  {"https://example.com/", false},
                  {"http://example.com/products/", false},
                  {"https://example.com:8443/blog/our-greatest-product-ever", false}});
  // "{:subdomain.}?" takes zero labels or one label ending in a dot, so two labels fail. A
  // username in the address still matches, because the username is "*". The search is "", so
  // "?speed=5" fails. Port 8080 fails.
  expect_matches("http{s}?://{:subdomain.}?shop.example/products/:id#reviews",
                 {{"https://shop.example/products/74205#reviews", true},
                  {"https://kathryn@voyager.shop.example/products/74656#reviews", true},
                  {"http://insecure.shop.example/products/1701#reviews", true},
                  {"https://shop.example/products/2000", false},
                  {"http://shop.example:8080/products/0#reviews", false},
                  {"https://nx.shop.example/products/01?speed=5#reviews", false},
                  {"https://a.b.shop.example/products/1#reviews", false}});
  // Search and hash were not written, so they are wildcards, and "?x#y" still matches. ":id" takes
  // exactly one non-empty segment.
  expect_matches("https://nuvro.example:8080/path/:id",
                 {{"https://nuvro.example:8080/path/7", true},
                  {"https://nuvro.example:8080/path/7?x#y", true},
                  {"https://nuvro.example/path/7", false},
                  {"https://nuvro.example:8080/path/7/8", false},
                  {"https://nuvro.example:8080/path/", false}});
  // The escaped "?" ends the path. The "*" may match nothing, so "/?q#h" matches. The search must
  // be exactly "q" and the hash exactly "h".
  expect_matches("http://x/*\\?q#h", {{"http://x/a?q#h", true},
                                      {"http://x/?q#h", true},
                                      {"http://x/a?q", false},
                                      {"http://x/a?qq#h", false}});
  // Read the standard's way, "*?" is an optional wildcard followed by the text "q" in the path.
  expect_matches("http://x/*?q#h",
                 {{"http://x/aq#h", true}, {"http://x/a?q#h", false}, {"http://x/aq?z#h", false}});
  // A port of "*" admits both an explicit port and the default one.
  expect_matches("https://*.nuvro.example:*/*",
                 {{"https://a.nuvro.example:8443/", true}, {"https://a.nuvro.example/", true}});
  // The escaped colons compile to the host [::1], which matches a parsed [::1] but only on port
  // 8080.
  expect_matches("https://[\\:\\:1]:8080/*",
                 {{"https://[::1]:8080/a", true}, {"https://[::1]/a", false}});
}

struct ComponentCase {
  std::string input;
  bool expected;
};

void expect_pathname(const std::string& path_pattern, const std::vector<ComponentCase>& cases) {
  // The component is tested on raw strings, so no URL parsing normalises the input. That is why
  // the raw "\xC3\xA9" and "/a/../b" fail while their canonical forms match.
  const shell::UrlPattern pattern = compiled("https://h" + path_pattern);
  for (const ComponentCase& c : cases) {
    EXPECT_EQ(pattern.pathname().matches(c.input), c.expected)
        << path_pattern << " against " << c.input;
  }
}

TEST(UrlPatternMatch, PathnameSyntax) {
  // A segment group matches one non-empty run without "/", so extra segments, an empty segment and
  // a missing segment all fail.
  expect_pathname(
      "/blog/:title",
      {{"/blog/hello-world", true}, {"/blog/2012/02", false}, {"/blog/", false}, {"/blog", false}});
  // A group's leading "/" is optional along with it.
  expect_pathname("/products/:id?", {{"/products", true},
                                     {"/products/2", true},
                                     {"/products/", false},
                                     {"/products/2/3", false}});
  // Inside braces the "/" before the group is fixed text, so "/products/" matches and "/products"
  // does not.
  expect_pathname("/products/{:id}?",
                  {{"/products/", true}, {"/products/2", true}, {"/products", false}});
  // When the optional group is present it must be non-empty, so "//" fails.
  expect_pathname("/foo/:bar?/baz",
                  {{"/foo/baz", true}, {"/foo/x/baz", true}, {"/foo//baz", false}});
  // "+" needs one or more "/"-led segments, while "*" also allows none. A trailing or empty
  // segment fails in both.
  expect_pathname("/:seg+", {{"/a", true}, {"/a/b/c", true}, {"/", false}, {"", false}});
  expect_pathname("/:seg*", {{"", true}, {"/a/b", true}, {"/", false}, {"/a/", false}});
  // The full wildcard matches any text, including "/" and nothing at all, but the fixed "/a/"
  // before it must be present.
  expect_pathname("/a/*", {{"/a/", true}, {"/a/b/c", true}, {"/a", false}, {"/ab", false}});
  expect_pathname("/a{/b}?", {{"/a", true}, {"/a/b", true}, {"/a/", false}});
  expect_pathname("/a{/b}*", {{"/a", true}, {"/a/b/b", true}, {"/a/b/", false}});
  expect_pathname("/a{/b}+", {{"/a", false}, {"/a/b", true}, {"/a/b/b", true}});
  // The repeated group carries its ".txt" suffix, so every repetition must end in ".txt".
  expect_pathname("/p{/:x.txt}+",
                  {{"/p/a.txt", true}, {"/p/a.txt/b.txt", true}, {"/p/a.txt/b", false}});
  expect_pathname("/a\\*b", {{"/a*b", true}, {"/axb", false}});
  // The full wildcard crosses "/" and may be empty, so "/x/y.html" and "/.html" both match.
  expect_pathname("/*.html", {{"/x/y.html", true}, {"/.html", true}, {"/x.htm", false}});
  expect_pathname("/caf\xC3\xA9", {{"/caf%C3%A9", true}, {"/caf\xC3\xA9", false}});
  expect_pathname("/a/../b", {{"/b", true}, {"/a/../b", false}});
}

TEST(UrlPatternMatch, HostnameSegmentsStopAtADot) {
  // ":sub" in a hostname stops at dots and must be non-empty, so two labels or an empty label
  // fail.
  const shell::UrlPattern pattern = compiled("https://:sub.example.com/*");
  EXPECT_TRUE(pattern.hostname().matches("a.example.com"));
  EXPECT_FALSE(pattern.hostname().matches("a.b.example.com"));
  EXPECT_FALSE(pattern.hostname().matches(".example.com"));
  // The full wildcard crosses dots.
  EXPECT_TRUE(compiled("https://*.example.com/*").hostname().matches("a.b.example.com"));
}

// Plain text with at most one "*" at either end is compared directly instead of run through
// the automaton; both must agree on every text.
TEST(UrlPatternMatch, DirectComparisonsAgreeWithTheAutomaton) {
  // The patterns give direct-comparison shapes (plain text, or one "*" at either end) and program
  // shapes (groups, modifiers, inner or repeated wildcards, escapes). The texts cover empty,
  // hostname-like and path-like inputs, so both components are checked on the same inputs.
  const char* patterns[] = {"https://nuvro.example/*",
                            "https://*.nuvro.example/*",
                            "https://*nuvro.example/*",
                            "https://h/",
                            "https://h/a/b",
                            "https://h/a/*",
                            "https://h/a*",
                            "https://h/*",
                            "https://h/*.html",
                            "https://h/*a*",
                            "https://h/a/:id",
                            "https://h/a{/b}?",
                            "https://h/a/*?",
                            "https://h/*/b",
                            "https://h/a\\*b",
                            "https://{a.}?h/*",
                            "https://h/*+",
                            "https://h/{*}"};
  const char* texts[] = {"",
                         "/",
                         "/a",
                         "/a/",
                         "/a/b",
                         "/a/bc",
                         "/a*b",
                         "/axb",
                         "/x.html",
                         ".html",
                         "/a/b/c",
                         "/x/a/b",
                         "x/",
                         "h",
                         "a.h",
                         "nuvro.example",
                         "a.nuvro.example",
                         "a.b.nuvro.example",
                         "xnuvro.example",
                         ".nuvro.example",
                         "nuvro.example.evil.test"};
  for (const char* text : patterns) {
    const shell::UrlPattern pattern = compiled(text);
    for (const auto* component : {&pattern.hostname(), &pattern.pathname()}) {
      // The copy keeps the source but is forced to the automaton, so each pair of results compares
      // the two matching paths on one pattern.
      auto automaton = *component;
      automaton.shape = shell::UrlPattern::Component::Shape::Program;
      for (const char* input : texts) {
        EXPECT_EQ(component->matches(input), automaton.matches(input))
            << text << " (" << component->source << ") against \"" << input << "\"";
      }
    }
  }
  // The maker's grants are the calls' hot path: none of their components needs the automaton.
  for (const std::string& text : {own_host_pattern(), sub_domain_pattern()}) {
    const shell::UrlPattern pattern = compiled(text);
    // Only protocol, hostname and pathname are checked. The port, credentials, search and hash are
    // left out of this check.
    for (const auto* component : {&pattern.protocol(), &pattern.hostname(), &pattern.pathname()}) {
      EXPECT_NE(component->shape, shell::UrlPattern::Component::Shape::Program)
          << text << ": " << component->source;
    }
  }
}

TEST(UrlPatternMatch, LongInputsMatchInOnePass) {
  // State sets instead of backtracking: many wildcards over a long text stay cheap.
  const shell::UrlPattern pattern = compiled("https://h/*a*a*a*a*a*a*a*a*b");
  // With eight wildcards and no "b", a matcher that backtracked would try very many splits of the
  // run of 'a's. Appending "b" has to turn the result into a match.
  const std::string long_path = "/" + std::string(200000, 'a');
  EXPECT_FALSE(pattern.pathname().matches(long_path));
  EXPECT_TRUE(pattern.pathname().matches(long_path + "b"));
  EXPECT_TRUE(compiled("https://h/*").pathname().matches(long_path));
}

// The three fill-in rules of a remote grant, against the standard's reading of the same text.
struct FillInCase {
  std::string text;
  std::string pathname, search, hash;              // compile_remote_pattern
  std::string std_pathname, std_search, std_hash;  // UrlPattern::compile
};

TEST(CompileRemotePattern, FillsInPathQueryAndFragment) {
  // compile_remote_pattern turns a path of "/" or an unwritten path into "*", and a query or
  // fragment that is empty or unwritten into "*", while written text is kept. compile gives "/"
  // for a root path and "" for an empty query or fragment. The last case shows that both read
  // "*?q" as path text.
  const FillInCase cases[] = {
      {"https://nuvro.example", "*", "*", "*", "*", "*", "*"},
      {"https://nuvro.example/", "*", "*", "*", "/", "*", "*"},
      {"https://nuvro.example/*", "/*", "*", "*", "/*", "*", "*"},
      {"https://nuvro.example/x", "/x", "*", "*", "/x", "*", "*"},
      {"https://nuvro.example/x?", "/x", "*", "*", "/x", "", "*"},
      {"https://nuvro.example/x#", "/x", "*", "*", "/x", "", ""},
      {"https://nuvro.example/?#", "*", "*", "*", "/", "", ""},
      {"https://nuvro.example?a", "*", "a", "*", "/", "a", "*"},
      {"https://nuvro.example#h", "*", "*", "h", "/", "", "h"},
      {"https://nuvro.example/x?a#b", "/x", "a", "b", "/x", "a", "b"},
      {"http://x/*?q#h", "/*?q", "*", "h", "/*?q", "", "h"},
  };
  for (const FillInCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The result holds a pointer-like handle to the pattern, hence the double dereference.
    auto remote = shell::compile_remote_pattern(c.text);
    ASSERT_TRUE(remote.has_value()) << remote.error();
    EXPECT_EQ((*remote)->pathname().source, c.pathname);
    EXPECT_EQ((*remote)->search().source, c.search);
    EXPECT_EQ((*remote)->hash().source, c.hash);
    const shell::UrlPattern standard = compiled(c.text);
    EXPECT_EQ(standard.pathname().source, c.std_pathname);
    EXPECT_EQ(standard.search().source, c.std_search);
    EXPECT_EQ(standard.hash().source, c.std_hash);
  }
}

TEST(CompileRemotePattern, AFilledInRootMatchesEveryPage) {
  // The root "/" is filled in as "*", and search and hash are wildcards, so any path, query and
  // fragment on the host match.
  auto pattern = shell::compile_remote_pattern("https://nuvro.example/");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  for (const char* address : {"https://nuvro.example/", "https://nuvro.example/a/b?c#d"}) {
    EXPECT_TRUE(matches(**pattern, address)) << address;
  }
}

// The maker's two origin patterns, as the capability table compiles them.
TEST(CompileRemotePattern, MakerPatternsAdmitTheMakersHttpsPagesOnly) {
  auto own = shell::compile_remote_pattern(own_host_pattern());
  auto sub = shell::compile_remote_pattern(sub_domain_pattern());
  ASSERT_TRUE(own.has_value()) << own.error();
  ASSERT_TRUE(sub.has_value()) << sub.error();
  struct Case {
    std::string address;
    bool own_host;
    bool sub_domain;
  };
  // The host is compared after URL parsing, so uppercase and an explicit :443 match. The
  // sub-domain pattern needs a dot before kHost, so the bare host fails it. A trailing dot, a
  // longer or prefixed host, and a host after "@" (the part before it is the username) fail both
  // patterns. http and wss fail on protocol. Any port other than the https default fails,
  // including 80.
  const Case cases[] = {
      {"https://nuvro.example/restaurant-pos", true, false},
      {"https://nuvro.example/restaurant-pos?table=4", true, false},
      {"https://nuvro.example/restaurant-pos#bill", true, false},
      {"https://nuvro.example/any/path/at/all", true, false},
      {"https://nuvro.example", true, false},
      // The default port written out is still the default port.
      {"https://nuvro.example:443/", true, false},
      {"https://NUVRO.EXAMPLE/restaurant-pos", true, false},
      {"https://a.nuvro.example/", false, true},
      {"https://a.b.nuvro.example/x", false, true},
      {"https://a.nuvro.example:443/x?y#z", false, true},
      // The full wildcard may be empty: a leading-dot host is still "a dot, then the domain".
      {"https://.nuvro.example/", false, true},
      {"http://nuvro.example/restaurant-pos", false, false},
      {"http://a.nuvro.example/", false, false},
      {"wss://nuvro.example/", false, false},
      {"https://evilnuvro.example/", false, false},
      {"https://nuvro.example.evil.com/", false, false},
      {"https://nuvro.example./", false, false},
      {"https://other.test/", false, false},
      {"https://nuvro.example@other.test/", false, false},
      {"https://nuvro.example:8443/", false, false},
      {"https://a.nuvro.example:8443/", false, false},
      {"https://nuvro.example:80/", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(matches(**own, c.address), c.own_host);
    EXPECT_EQ(matches(**sub, c.address), c.sub_domain);
  }
}

TEST(CompileRemotePattern, CredentialsInTheAddressAreNotLookedAt) {
  // A pattern that names no user name or password leaves both as wildcards, so a page whose
  // address carries credentials is on the same origin as one without.
  auto own = shell::compile_remote_pattern(own_host_pattern());
  ASSERT_TRUE(own.has_value()) << own.error();
  // Both credential components are wildcards, so any user name or password, or none, is accepted.
  EXPECT_EQ((*own)->username().source, "*");
  EXPECT_EQ((*own)->password().source, "*");
  EXPECT_TRUE(matches(**own, "https://user:pw@nuvro.example/x"));
  EXPECT_TRUE(matches(**own, "https://user@nuvro.example/x"));
  // Named credentials are held to.
  const shell::UrlPattern named = compiled("https://user@nuvro.example/*");
  // A named user name must match exactly, and the password stays a wildcard. An address with no
  // user name has an empty one, so it fails.
  EXPECT_TRUE(matches(named, "https://user:pw@nuvro.example/x"));
  EXPECT_FALSE(matches(named, "https://other@nuvro.example/x"));
  EXPECT_FALSE(matches(named, "https://nuvro.example/x"));
}

}  // namespace
