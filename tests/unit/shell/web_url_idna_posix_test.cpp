// Hosts through UTS #46 with the URL Standard's options, as ICU applies them. Windows converts
// with the system's own IDNA, whose rules differ at these edges.

#include <gtest/gtest.h>

#include <string>

#include "shell/web_url.h"

namespace {

TEST(ParseWebUrlIdna, HostsTakeTheirNonTransitionalAsciiForm) {
  const struct {
    std::string input;
    std::string href;
  } cases[] = {
      {"https://fa\xC3\x9F.example/", "https://xn--fa-hia.example/"},
      {"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/"},
      {"https://XN--BCHER-KVA.Example/", "https://xn--bcher-kva.example/"},
      // Mapped to nothing, and to a full stop.
      {"https://nuvro%C2%AD.example/", "https://nuvro.example/"},
      {"https://nuvro\xE3\x80\x82"
       "example/",
       "https://nuvro.example/"},
      // Empty labels and hyphens are not checked.
      {"https://\xC3\xA9..-b-.example/", "https://xn--9ca..-b-.example/"},
      // Full-width digits map to an IPv4 address.
      {"https://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", "https://127.0.0.1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = shell::parse_web_url(c.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href, c.href);
  }
}

TEST(ParseWebUrlIdna, NamesWithoutAnAsciiFormFail) {
  const struct {
    std::string input;
    std::string_view reason;
  } cases[] = {
      {"https://xn--a.example/", shell::kUrlInvalidIdna},
      {"https://a\xE2\x80\x8D"
       "b.example/",
       shell::kUrlInvalidIdna},  // a joiner out of place
      {"https://\xD7\x90"
       "a.example/",
       shell::kUrlInvalidIdna},  // left-to-right in a right-to-left label
      {"https://%FF.example/", shell::kUrlInvalidIdna},
      {"https://%C2%AD/", shell::kUrlEmptyHost},
      // What the mapping brings in is checked as any other host character.
      {"https://a\xEF\xBC\x85"
       "b.example/",
       shell::kUrlInvalidDomainCharacter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = shell::parse_web_url(c.input);
    ASSERT_FALSE(url.has_value()) << url->href;
    EXPECT_EQ(url.error(), c.reason);
  }
}

}  // namespace
