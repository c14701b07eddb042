/*
 * Checks shell::admit, which decides whether a page may call a command. A CapabilityTable maps
 * each command name to rows of grants. Each grant pairs a context (local pages, or remote pages
 * whose address matches a compiled pattern) with window and web-view label patterns. admit looks
 * the name up byte for byte and returns the row plus a mask of the grants that admit the call, bit
 * i for grant i. It refuses when none admits or when a denied grant's context covers the page,
 * whatever that grant's labels. Without an app manifest, local calls of commands without the
 * plugin: prefix pass with no row and an empty mask.
 */
#include "shell/admission.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using shell::CallOrigin;
using shell::CapabilityTable;
using shell::CommandGrant;
using shell::GrantContext;

// The host the grants and most test addresses are built from.
constexpr const char* kHost = "nuvro.example";

// Compiles each label pattern; text that does not compile is recorded as a test failure and left
// out of the list.
std::vector<shell::WildcardPattern> labels(const std::vector<std::string>& texts) {
  std::vector<shell::WildcardPattern> patterns;
  for (const std::string& text : texts) {
    auto pattern = shell::WildcardPattern::compile(text);
    EXPECT_TRUE(pattern.has_value()) << text;
    if (pattern) patterns.push_back(std::move(pattern).value());
  }
  return patterns;
}

// A grant for local pages; webviews defaults to none, so only window labels can admit through it
// unless some are given.
CommandGrant local_grant(const std::vector<std::string>& windows,
                         const std::vector<std::string>& webviews = {}) {
  CommandGrant grant;
  grant.context.kind = GrantContext::Kind::Local;
  grant.windows = labels(windows);
  grant.webviews = labels(webviews);
  return grant;
}

// A remote grant keeps both the pattern text and its compiled form; if the text does not compile,
// the failure is recorded and the grant has no pattern.
CommandGrant remote_grant(const std::string& pattern_text,
                          const std::vector<std::string>& windows) {
  CommandGrant grant;
  grant.context.kind = GrantContext::Kind::Remote;
  grant.context.pattern_text = pattern_text;
  auto pattern = shell::compile_remote_pattern(pattern_text);
  EXPECT_TRUE(pattern.has_value()) << pattern_text;
  if (pattern) grant.context.pattern = std::move(pattern).value();
  grant.windows = labels(windows);
  return grant;
}

// Each row as the application's capability gives it: the local pages, the maker's host and its
// sub-domains, all in the window "main".
std::vector<CommandGrant> pos_grants() {
  std::vector<CommandGrant> grants;
  // Row order fixes the mask bits: local pages are bit 0 (0b001), the exact host bit 1 (0b010),
  // its sub-domains bit 2 (0b100).
  grants.push_back(local_grant({"main"}));
  grants.push_back(remote_grant(std::string("https://") + kHost + "/*", {"main"}));
  grants.push_back(remote_grant(std::string("https://*.") + kHost + "/*", {"main"}));
  return grants;
}

// Four commands, each with its own copy of the same three grants; has_app_manifest is set so every
// call is held to the table.
CapabilityTable pos_table() {
  CapabilityTable table;
  for (const char* name : {"app_version", "log_js", "plugin:app|version", "print_escpos"}) {
    table.allowed.emplace(name, pos_grants());
  }
  table.has_app_manifest = true;
  return table;
}

// The origin of a call, with the parsed address kept alive beside it.
struct Origin {
  // url owns the parsed address that origin points into.
  std::optional<shell::Url> url;
  CallOrigin origin;

  // A local origin has no address, so its pointer is null.
  static Origin local() { return {std::nullopt, {CallOrigin::Kind::Local, nullptr}}; }
  static Origin remote(const std::string& address) {
    auto parsed = shell::parse_url(address);
    EXPECT_TRUE(parsed.has_value()) << address << ": " << parsed.error();
    // The CallOrigin is left empty here and filled in by get(), because this Origin is returned
    // and may move, which would leave a pointer taken now aimed at the old url.
    Origin o{parsed ? std::optional<shell::Url>(std::move(parsed).value()) : std::nullopt, {}};
    return o;
  }
  const CallOrigin& get() {
    if (url) origin = {CallOrigin::Kind::Remote, &*url};
    return origin;
  }
};

// The window and web view default to main, the label the POS grants use.
std::optional<shell::AdmittedGrants> admit(const CapabilityTable& table, std::string_view name,
                                           Origin& origin, std::string_view window = "main",
                                           std::string_view webview = "main") {
  return shell::admit(table, name, window, webview, origin.get());
}

struct AdmitCase {
  std::string address;  // empty: a local page
  // The grants expected to admit, bit i for grant i of the row.
  std::uint32_t mask;
};

TEST(Admit, ExactlyOneGrantAdmitsEachKindOfPage) {
  const CapabilityTable table = pos_table();
  const AdmitCase cases[] = {
      {"", 0b001},
      {"https://nuvro.example/restaurant-pos", 0b010},
      {"https://nuvro.example/restaurant-pos?table=4#bill", 0b010},
      {"https://nuvro.example:443/", 0b010},
      {"https://a.nuvro.example/", 0b100},
      {"https://a.b.nuvro.example/x", 0b100},
  };
  for (const AdmitCase& c : cases) {
    SCOPED_TRACE(c.address);
    Origin origin = c.address.empty() ? Origin::local() : Origin::remote(c.address);
    // An app command and a plugin command with the same grants must give the same answer.
    for (const char* name : {"app_version", "plugin:app|version"}) {
      auto admitted = admit(table, name, origin);
      ASSERT_TRUE(admitted.has_value()) << name;
      // The row comes back by address, so it must be the table's own entry.
      EXPECT_EQ(admitted->row, &table.allowed.at(name));
      EXPECT_EQ(admitted->mask, c.mask);
    }
  }
}

TEST(Admit, RefusesPagesOutsideTheMakersHttpsOrigins) {
  const CapabilityTable table = pos_table();
  // Each address differs from an admitted one in a single part: the scheme, a host that only
  // contains or extends the maker's, another host, another port, or user info ahead of a foreign
  // host.
  for (const char* address :
       {"http://nuvro.example/restaurant-pos", "http://a.nuvro.example/",
        "https://evilnuvro.example/", "https://nuvro.example.evil.com/", "https://other.test/",
        "https://nuvro.example:8443/", "https://nuvro.example@other.test/"}) {
    SCOPED_TRACE(address);
    Origin origin = Origin::remote(address);
    EXPECT_FALSE(admit(table, "app_version", origin).has_value());
    EXPECT_FALSE(admit(table, "plugin:app|version", origin).has_value());
  }
  // A remote page whose address did not parse matches no pattern.
  Origin unparsed{std::nullopt, {CallOrigin::Kind::Remote, nullptr}};
  EXPECT_FALSE(admit(table, "app_version", unparsed).has_value());
}

// The POS grants list only window labels, so any web-view label passes while the window label must
// equal main byte for byte.
TEST(Admit, OnlyTheWindowLabelCounts) {
  const CapabilityTable table = pos_table();
  for (const char* address : {"", "https://nuvro.example/restaurant-pos"}) {
    SCOPED_TRACE(address);
    Origin origin = *address ? Origin::remote(address) : Origin::local();
    for (const char* window : {"other", "Main", "main ", ""}) {
      EXPECT_FALSE(admit(table, "log_js", origin, window, "main").has_value()) << window;
    }
    for (const char* webview : {"main", "other", ""}) {
      EXPECT_TRUE(admit(table, "log_js", origin, "main", webview).has_value()) << webview;
    }
  }
}

TEST(Admit, NamesMustMatchARowByteForByte) {
  const CapabilityTable table = pos_table();
  Origin local = Origin::local();
  Origin remote = Origin::remote("https://nuvro.example/restaurant-pos");
  // Changes of case, surrounding spaces, a cut-off name and commands missing from the table all
  // fail, whatever the origin.
  for (const char* name :
       {"App_version", "APP_VERSION", "app_version ", " app_version", "app_versio",
        "plugin:app|Version", "plugin:window|close", "plugin:updater|check", "unknown", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(admit(table, name, local).has_value());
    EXPECT_FALSE(admit(table, name, remote).has_value());
  }
}

TEST(Admit, ADeniedRowRefusesTheOriginsItsGrantsDescribe) {
  CapabilityTable table = pos_table();
  // The labels of a denial play no part: this one names another window and still refuses.
  table.denied.emplace(
      "log_js", std::vector<CommandGrant>{remote_grant("https://till.nuvro.example/*", {"other"})});
  // A local denial with no labels: it refuses local calls of app_version but leaves remote ones
  // alone.
  table.denied.emplace("app_version", std::vector<CommandGrant>{local_grant({})});

  Origin denied_host = Origin::remote("https://till.nuvro.example/x");
  Origin other_host = Origin::remote("https://a.nuvro.example/x");
  Origin local = Origin::local();
  // till.nuvro.example matches both the sub-domain grant and the denial, and the denial wins.
  EXPECT_FALSE(admit(table, "log_js", denied_host).has_value());
  EXPECT_TRUE(admit(table, "log_js", other_host).has_value());
  EXPECT_TRUE(admit(table, "log_js", local).has_value());

  EXPECT_FALSE(admit(table, "app_version", local).has_value());
  EXPECT_TRUE(admit(table, "app_version", denied_host).has_value());
}

TEST(Admit, ReportsEveryGrantThatAdmitsInRowOrder) {
  CapabilityTable table;
  table.has_app_manifest = true;
  // Web-view labels admit on their own, as window labels do.
  table.allowed.emplace(
      "custom", std::vector<CommandGrant>{local_grant({"main"}), local_grant({"other"}, {"pos-*"}),
                                          local_grant({"m*"})});
  Origin local = Origin::local();
  // Window main matches main and m*, and web view pos-1 matches pos-*, so all three bits are set:
  // 0b111.
  auto admitted = admit(table, "custom", local, "main", "pos-1");
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(admitted->mask, 0b111u);
  // Window x matches no window label; only the second grant admits, through pos-*, giving 0b010.
  admitted = admit(table, "custom", local, "x", "pos-1");
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(admitted->mask, 0b010u);
  // pos matches no label, since pos-* needs the hyphen.
  EXPECT_FALSE(admit(table, "custom", local, "x", "pos").has_value());
}

TEST(Admit, WithoutAnAppManifestOnlyLocalCallsOfAppCommandsPassUnchecked) {
  CapabilityTable table = pos_table();
  table.has_app_manifest = false;
  Origin local = Origin::local();
  Origin remote = Origin::remote("https://other.test/");

  // Refused by the table, but the outcome does not bind: the call goes on without grants.
  for (const char* name : {"app_version", "unknown"}) {
    SCOPED_TRACE(name);
    // Window other matches no grant, so the table refuses, yet the call is let through with no row
    // and an empty mask.
    auto passed = admit(table, name, local, "other", "other");
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->row, nullptr);
    EXPECT_EQ(passed->mask, 0u);
  }
  // Admitted calls still carry their grants.
  auto admitted = admit(table, "app_version", local);
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(admitted->row, &table.allowed.at("app_version"));
  EXPECT_EQ(admitted->mask, 0b001u);
  // Module commands and remote pages are always held to the table.
  EXPECT_FALSE(admit(table, "plugin:app|version", local, "other", "other").has_value());
  EXPECT_FALSE(admit(table, "plugin:unknown|x", local).has_value());
  EXPECT_FALSE(admit(table, "app_version", remote).has_value());
}

// The name goes in exactly as sent, case and spaces kept, so an empty name leaves two spaces in a
// row.
TEST(AdmissionTexts, NameTheCommandAsThePageSentIt) {
  EXPECT_EQ(shell::acl_refusal_text("app_version"), "Command app_version not allowed by ACL");
  EXPECT_EQ(shell::acl_refusal_text("App_version "), "Command App_version  not allowed by ACL");
  EXPECT_EQ(shell::acl_refusal_text("plugin:window|close"),
            "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(shell::not_found_text("bundle_type"), "Command bundle_type not found");
  EXPECT_EQ(shell::not_found_text(""), "Command  not found");
}

}  // namespace
