#include "shell/url.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
  std::string input;
  shell::Url expected;  // href is checked separately: it is always the input
};

TEST(ParseUrl, SplitsAndNormalisesComponents) {
  const ParseCase cases[] = {
      {"https://nuvro.example/restaurant-pos",
       {"https", "", "", "nuvro.example", "", "/restaurant-pos", "", "", ""}},
      // Scheme and host compare in lower case; the rest keeps its case.
      {"HTTPS://NUVRO.Example/Restaurant-POS?Table=4#Bill",
       {"https", "", "", "nuvro.example", "", "/Restaurant-POS", "Table=4", "Bill", ""}},
      // A special scheme's empty path is "/".
      {"https://nuvro.example", {"https", "", "", "nuvro.example", "", "/", "", "", ""}},
      {"https://nuvro.example?q#f", {"https", "", "", "nuvro.example", "", "/", "q", "f", ""}},
      // The default port, written or not, is no port; any other port stays.
      {"https://nuvro.example:443/", {"https", "", "", "nuvro.example", "", "/", "", "", ""}},
      {"https://nuvro.example:0443/", {"https", "", "", "nuvro.example", "", "/", "", "", ""}},
      {"http://nuvro.example:80/", {"http", "", "", "nuvro.example", "", "/", "", "", ""}},
      {"wss://nuvro.example:443/", {"wss", "", "", "nuvro.example", "", "/", "", "", ""}},
      {"https://nuvro.example:8443/", {"https", "", "", "nuvro.example", "8443", "/", "", "", ""}},
      {"https://nuvro.example:80/", {"https", "", "", "nuvro.example", "80", "/", "", "", ""}},
      {"http://nuvro.example:443/", {"http", "", "", "nuvro.example", "443", "/", "", "", ""}},
      // An empty query or fragment reads as none.
      {"https://nuvro.example/x?#", {"https", "", "", "nuvro.example", "", "/x", "", "", ""}},
      {"https://user:pw@nuvro.example/x",
       {"https", "user", "pw", "nuvro.example", "", "/x", "", "", ""}},
      // The host is what follows the last "@", whatever the user name looks like.
      {"https://nuvro.example@evil.test/",
       {"https", "nuvro.example", "", "evil.test", "", "/", "", "", ""}},
      {"https://nuvro.example/a/../b/./c",
       {"https", "", "", "nuvro.example", "", "/b/c", "", "", ""}},
      {"https://[::1]:8080/a", {"https", "", "", "[::1]", "8080", "/a", "", "", ""}},
      {"https://0x7f.1/", {"https", "", "", "127.0.0.1", "", "/", "", "", ""}},
      {"https://nuvro.%65xample/", {"https", "", "", "nuvro.example", "", "/", "", "", ""}},
      {"https://nuvro.example./", {"https", "", "", "nuvro.example.", "", "/", "", "", ""}},
      {"till://localhost/index.html", {"till", "", "", "localhost", "", "/index.html", "", "", ""}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = shell::parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->scheme, c.expected.scheme);
    EXPECT_EQ(url->username, c.expected.username);
    EXPECT_EQ(url->password, c.expected.password);
    EXPECT_EQ(url->host, c.expected.host);
    EXPECT_EQ(url->port, c.expected.port);
    EXPECT_EQ(url->path, c.expected.path);
    EXPECT_EQ(url->query, c.expected.query);
    EXPECT_EQ(url->fragment, c.expected.fragment);
    EXPECT_EQ(url->href, c.input);
  }
}

struct FailureCase {
  std::string input;
  CURLUcode code;
};

TEST(ParseUrl, FailsWithTheParsersOwnText) {
  const FailureCase cases[] = {
      {"", CURLUE_BAD_SCHEME},
      {"garbage", CURLUE_BAD_SCHEME},
      {"about:blank", CURLUE_BAD_SLASHES},
      {"https://", CURLUE_NO_HOST},
      {"https://nuvro.example:99999/", CURLUE_BAD_PORT_NUMBER},
      {"https://nuvro.example/a b", CURLUE_BAD_PATH},
      {"https://nuvro.example\\x", CURLUE_BAD_HOSTNAME},
      {std::string("https://nuvro.example\0.evil.test/", 33), CURLUE_MALFORMED_INPUT},
      // A zone identifier would otherwise be dropped from the host without a trace.
      {"https://[fe80::1%25eth0]/", CURLUE_BAD_IPV6},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = shell::parse_url(c.input);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error(), curl_url_strerror(c.code));
  }
}

// Only a text that the engine's parser would write back unchanged is read; any other spelling
// may be read differently by the two parsers, so it is read by neither.
TEST(ParseCanonicalUrl, ReadsOnlyWhatTheStandardWouldWriteBackUnchanged) {
  const struct {
    const char* input;
    bool canonical;
  } cases[] = {
      {"https://nuvro.example/restaurant-pos", true},
      {"https://nuvro.example/restaurant-pos?mesa=4#cuenta", true},
      {"https://a.b.nuvro.example/pos", true},
      {"https://user:pw@nuvro.example/x", true},
      {"https://nuvro.example:8443/", true},
      {"https://127.0.0.1/", true},
      {"https://[::1]:8080/a", true},
      {"https://nuvro.example/a%20b?q=%27x%27#%60", true},
      {"https://nuvro.example/?q='x'", false},
      {"https://nuvro.example/?a\\b#c\\d", true},
      {"https://nuvro.example./", true},
      {"till://localhost/index.html", true},
      // The user name ends at the backslash for the engine, whose host is then evil.example.
      {"https://evil.example\\@nuvro.example/", false},
      {"https://nuvro.example/a\\b", false},
      {"https://nuvro.example", false},
      {"https://nuvro.example:443/", false},
      {"https://nuvro.example:/", false},
      {"https://nuvro.example:08443/", false},
      {"HTTPS://nuvro.example/", false},
      {"https://NUVRO.example/", false},
      {"https://nuvro.%65xample/", false},
      {"https://0x7f.1/", false},
      {"https://010.0.0.1/", false},
      {"https://1.2.3.4.5/", false},
      {"https://1.2.3.4./", false},
      {"https://nuvro.example.1/", false},
      {"https://[0:0::1]/", false},
      {"https://[::ffff:1.2.3.4]/", false},
      {"https://nuvro.example/a/../b", false},
      {"https://nuvro.example/%2e%2E/b", false},
      {"https://nuvro.example/a/%2e", false},
      {"https://nuvro.example/x?", false},
      {"https://nuvro.example/x#", false},
      {"https://:@nuvro.example/", false},
      {"https://u{@nuvro.example/", false},
      {"https://nuvro.example/\xC3\xB1", false},
      {"https://nuvro.example/a\"b", false},
      {"https://nuvro.example/?a b", false},
      {"https://nuvro.example/#a<b", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = shell::parse_canonical_url(c.input);
    EXPECT_EQ(url.has_value(), c.canonical);
    if (!url && shell::parse_url(c.input)) {
      EXPECT_EQ(url.error(), shell::kNotCanonical);
    }
  }
}

}  // namespace
