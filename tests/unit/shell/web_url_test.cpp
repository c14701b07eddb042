#include "shell/web_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ReadCase {
  std::string input;
  std::string href;
};

TEST(ParseWebUrl, WritesBackWhatTheStandardReads) {
  const ReadCase cases[] = {
      // Spaces in a path are taken and percent-encoded; outer blanks and controls go, and so
      // does every tab and line break inside.
      {"https://nuvro.example/files/setup 1.3.0.exe",
       "https://nuvro.example/files/setup%201.3.0.exe"},
      {" \x01https://nuvro.example/a\t\nb\r/c \x1f ", "https://nuvro.example/ab/c"},
      {"https://nuvro.example/\xC3\xB1/\"<>`{}^|",
       "https://nuvro.example/%C3%B1/%22%3C%3E%60%7B%7D%5E|"},
      {"https://nuvro.example/a%zz%2F", "https://nuvro.example/a%zz%2F"},
      // Special schemes: backslashes are slashes, any number of them after the scheme.
      {"https:\\\\nuvro.example\\files\\setup.exe", "https://nuvro.example/files/setup.exe"},
      {"https:nuvro.example/x", "https://nuvro.example/x"},
      {"https:////nuvro.example//x", "https://nuvro.example//x"},
      {"HTTPS://NUVRO.Example", "https://nuvro.example/"},
      // Dot segments, also percent-encoded, are resolved.
      {"https://nuvro.example/a/./b/../c/.", "https://nuvro.example/a/c/"},
      {"https://nuvro.example/%2e%2E/x/.%2e/y/%2E", "https://nuvro.example/y/"},
      // Ports: the default one is none, an empty one too, leading zeros go.
      {"https://nuvro.example:443/", "https://nuvro.example/"},
      {"http://nuvro.example:0080/", "http://nuvro.example/"},
      {"https://nuvro.example:/x", "https://nuvro.example/x"},
      {"https://nuvro.example:8443", "https://nuvro.example:8443/"},
      {"http://nuvro.example:443/", "http://nuvro.example:443/"},
      // Query and fragment have sets of their own; a special query encodes "'".
      {"https://nuvro.example/a?b c'd\"#e f`g<",
       "https://nuvro.example/a?b%20c%27d%22#e%20f%60g%3C"},
      {"https://nuvro.example?#", "https://nuvro.example/?#"},
      // User information ends at the last "@"; its own delimiters are encoded.
      {"https://us er:p@ss:w@nuvro.example/", "https://us%20er:p%40ss%3Aw@nuvro.example/"},
      {"https://:@nuvro.example/", "https://nuvro.example/"},
      {"https://nuvro.example@evil.example/", "https://nuvro.example@evil.example/"},
      // Hosts: percent-decoded, lower case, IDNA.
      {"https://nuvro.%65xample/", "https://nuvro.example/"},
      {"https://B\xC3\xBC"
       "cher.Example/",
       "https://xn--bcher-kva.example/"},
      {"https://nuvro.example./", "https://nuvro.example./"},
      // IPv4 in its number forms.
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://2130706433/", "https://127.0.0.1/"},
      {"https://0177.0.0.01/", "https://127.0.0.1/"},
      {"https://127.0.1/", "https://127.0.0.1/"},
      {"https://192.168.0.1./", "https://192.168.0.1/"},
      {"https://0x/", "https://0.0.0.0/"},
      {"https://1.0xffffff/", "https://1.255.255.255/"},
      // IPv6 in its shortest form; the first of two equal runs of zeros is the one shortened.
      {"https://[0:0:0:0:0:0:0:1]:8443/", "https://[::1]:8443/"},
      {"https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/"},
      {"https://[1:0:1:0:1:0:1:0]/", "https://[1:0:1:0:1:0:1:0]/"},
      {"https://[::ffff:192.0.2.1]/", "https://[::ffff:c000:201]/"},
      {"https://[::]/", "https://[::]/"},
      // Other schemes: an opaque host and path as written, backslash included.
      {"sc://H%41st/p ath\\x?q r'#f", "sc://H%41st/p%20ath\\x?q%20r'#f"},
      {"sc://", "sc://"},
      {"mailto:Till@Nuvro.Example?subject=a b", "mailto:Till@Nuvro.Example?subject=a%20b"},
      {"sc:/a/../b", "sc:/b"},
      // Without a host, a path that begins with an empty segment is marked so.
      {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
      // file: addresses, drive letters and localhost.
      {"file:///C:/till/setup.exe", "file:///C:/till/setup.exe"},
      {"file://localhost/x", "file:///x"},
      {"file:c|/x/../..", "file:///c:/"},
      {"file:\\\\server\\share", "file://server/share"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = shell::parse_web_url(c.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href, c.href);
    // What the serializer writes reads back as itself.
    const auto again = shell::parse_web_url(url->href);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->href, url->href);
  }
}

struct FailureCase {
  std::string input;
  std::string_view reason;
};

TEST(ParseWebUrl, FailsWithTheStandardsReasons) {
  const FailureCase cases[] = {
      {"/files/setup.exe", shell::kUrlRelativeWithoutBase},
      {"setup.exe", shell::kUrlRelativeWithoutBase},
      {"nuvro.example/setup.exe", shell::kUrlRelativeWithoutBase},
      {"", shell::kUrlRelativeWithoutBase},
      {" \t ", shell::kUrlRelativeWithoutBase},
      {"1https://nuvro.example/", shell::kUrlRelativeWithoutBase},
      {"https://nuvro example/", shell::kUrlInvalidDomainCharacter},
      {"https://nuvro.example<x/", shell::kUrlInvalidDomainCharacter},
      {"https://nuvro%20example/", shell::kUrlInvalidDomainCharacter},
      {"https://nuvro%.example/", shell::kUrlInvalidDomainCharacter},
      {"https://nuvro.example%00/", shell::kUrlInvalidDomainCharacter},
      {"https://nuvro.ex^ample/", shell::kUrlInvalidDomainCharacter},
      {"file://user@host/", shell::kUrlInvalidDomainCharacter},
      {"sc://a b/", shell::kUrlInvalidDomainCharacter},
      {"sc://a<b/", shell::kUrlInvalidDomainCharacter},
      {"https://", shell::kUrlEmptyHost},
      {"https:///", shell::kUrlEmptyHost},
      {"https://user@/x", shell::kUrlEmptyHost},
      {"https://:443/", shell::kUrlEmptyHost},
      {"https://nuvro.example:65536/", shell::kUrlInvalidPort},
      {"https://nuvro.example:99999999999999999999/", shell::kUrlInvalidPort},
      {"https://nuvro.example:12a/", shell::kUrlInvalidPort},
      {"https://nuvro.example:-1/", shell::kUrlInvalidPort},
      {"sc://h:x/", shell::kUrlInvalidPort},
      {"https://1.2.3.256/", shell::kUrlInvalidIpv4},
      {"https://1.2.3.4.5/", shell::kUrlInvalidIpv4},
      {"https://256.0.0.1/", shell::kUrlInvalidIpv4},
      {"https://4294967296/", shell::kUrlInvalidIpv4},
      {"https://0x100000000/", shell::kUrlInvalidIpv4},
      {"https://nuvro.example.1/", shell::kUrlInvalidIpv4},
      {"https://nuvro.0x1/", shell::kUrlInvalidIpv4},
      {"https://1.08/", shell::kUrlInvalidIpv4},
      {"https://[::1/", shell::kUrlInvalidIpv6},
      {"https://[1:2:3:4:5:6:7:8:9]/", shell::kUrlInvalidIpv6},
      {"https://[1:2:3:4:5:6:7]/", shell::kUrlInvalidIpv6},
      {"https://[::1::]/", shell::kUrlInvalidIpv6},
      {"https://[:1]/", shell::kUrlInvalidIpv6},
      {"https://[1:]/", shell::kUrlInvalidIpv6},
      {"https://[12345::]/", shell::kUrlInvalidIpv6},
      {"https://[fe80::1%25eth0]/", shell::kUrlInvalidIpv6},
      {"https://[::1.2.3]/", shell::kUrlInvalidIpv6},
      {"https://[::1.2.3.04]/", shell::kUrlInvalidIpv6},
      {"https://[1:2:3:4:5:6:7:1.2.3.4]/", shell::kUrlInvalidIpv6},
      {"https://[%3A%3A1]/", shell::kUrlInvalidIpv6},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = shell::parse_web_url(c.input);
    ASSERT_FALSE(url.has_value()) << url->href;
    EXPECT_EQ(url.error(), c.reason);
  }
}

TEST(ParseWebUrl, SplitsTheAddressIntoItsComponents) {
  const auto url = shell::parse_web_url("HTTPS://u:p@[::1]:8443/a b?q#f");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a%20b");
  EXPECT_EQ(url->query, "q");
  EXPECT_EQ(url->fragment, "f");

  const auto opaque = shell::parse_web_url("mailto:till@nuvro.example");
  ASSERT_TRUE(opaque.has_value()) << opaque.error();
  EXPECT_EQ(opaque->host, std::nullopt);
  EXPECT_EQ(opaque->port, std::nullopt);
  EXPECT_EQ(opaque->path, "till@nuvro.example");
  EXPECT_EQ(opaque->query, std::nullopt);
}

}  // namespace
