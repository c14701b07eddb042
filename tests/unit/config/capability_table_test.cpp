/*
 * Tests how the capability table is built from the manifest catalogue. expand_reference resolves a
 * permission or set reference within a manifest into page command names. build_capability_table
 * combines, for the maker host, the POS bundle and core's defaults into allowed rows with grants.
 * manifests() and table() are built once per process through function statics, so every test reads
 * the same objects. The tests cover order, set cycles, grant contexts sharing compiled URL
 * patterns, the window pattern, and failures for a missing manifest or a pattern that does not
 * compile.
 */
#include "config/capability_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/manifests.h"
#include "shell/url.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Kind = shell::GrantContext::Kind;

constexpr std::string_view kHost = "nuvro.example";

// Built on first call and kept for the rest of the process.
const shell::ManifestTable& manifests() {
  static const shell::ManifestTable built = config::build_manifest_table();
  return built;
}

// A failed build is recorded by the EXPECT and an empty table is kept, so dependent tests fail on
// their checks instead of reading an empty result.
const shell::CapabilityTable& table() {
  static const shell::CapabilityTable built = [] {
    auto made = config::build_capability_table(manifests(), kHost);
    EXPECT_TRUE(made.has_value()) << made.error();
    return made ? std::move(made).value() : shell::CapabilityTable{};
  }();
  return built;
}

// Row names in the table's own iteration order.
std::vector<std::string> row_names(const shell::CommandRows& rows) {
  std::vector<std::string> out;
  for (const auto& [name, _] : rows) out.push_back(name);
  return out;
}

// Each window pattern as its source text.
std::vector<std::string> window_texts(const std::vector<shell::WildcardPattern>& patterns) {
  std::vector<std::string> out;
  for (const auto& p : patterns) out.push_back(p.text());
  return out;
}

// Everything the POS page may call, in the table's byte order.
const std::vector<std::string> kExpectedRows = {
    "app_version",
    "log_js",
    "open_devtools",
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|till_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:path|resolve_external_bin",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_templated",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_native_icon",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_show_menu_on_right_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:tray|show_menu",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
    "print_connect",
    "print_escpos",
    "print_list",
    "update_apply_now",
    "update_check",
    "update_status",
};

// The expected outcome of one reference resolved in the context of `manifest`: command names in
// order, split into allowed and denied.
struct ExpandCase {
  std::string manifest;
  std::string reference;
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

// App-manifest commands keep their bare names, and module commands become
// "plugin:<module>|<command>", so core:menu allow-new gives plugin:menu|new. Deny permissions fill
// only denied. Names keep the order the set lists them in, for example printing commands first in
// allow-nuvro-pos, rather than being sorted.
TEST(ExpandReference, ResolvesPermissionsAndSetsIntoPageCommandNames) {
  const ExpandCase cases[] = {
      {"__app-acl__",
       "allow-nuvro-pos",
       {"print_list", "print_connect", "print_escpos", "app_version", "log_js", "open_devtools",
        "update_status", "update_check", "update_apply_now"},
       {}},
      {"__app-acl__", "allow-log-js", {"log_js"}, {}},
      {"__app-acl__", "deny-print-escpos", {}, {"print_escpos"}},
      {"core:menu", "allow-new", {"plugin:menu|new"}, {}},
      {"core:window", "deny-title", {}, {"plugin:window|title"}},
      // A qualified reference names its own manifest, whatever manifest it stands in.
      {"__app-acl__", "core:tray:allow-new", {"plugin:tray|new"}, {}},
      {"core",
       "core:path:default",
       {"plugin:path|resolve_directory", "plugin:path|resolve_external_bin", "plugin:path|resolve",
        "plugin:path|normalize", "plugin:path|join", "plugin:path|dirname", "plugin:path|extname",
        "plugin:path|basename", "plugin:path|is_absolute"},
       {}},
      {"core:webview",
       "default",
       {"plugin:webview|get_all_webviews", "plugin:webview|webview_position",
        "plugin:webview|webview_size", "plugin:webview|internal_toggle_devtools"},
       {}},
      {"core:resources", "default", {"plugin:resources|close"}, {}},
      {"updater",
       "default",
       {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
        "plugin:updater|download_and_install"},
       {}},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.manifest + " " + c.reference);
    auto expansion = config::expand_reference(manifests(), c.manifest, c.reference);
    ASSERT_TRUE(expansion.has_value()) << expansion.error();
    EXPECT_EQ(expansion->allowed, c.allowed);
    EXPECT_EQ(expansion->denied, c.denied);
  }
}

// 97 is the sum of the runs checked below: 9 + 4 + 28 + 4 + 8 + 5 + 1 + 22 + 16.
TEST(ExpandReference, CoreDefaultGivesTheModuleDefaultsInMemberOrder) {
  auto expansion = config::expand_reference(manifests(), "core", "default");
  ASSERT_TRUE(expansion.has_value()) << expansion.error();
  EXPECT_THAT(expansion->denied, IsEmpty());
  const std::vector<std::string>& allowed = expansion->allowed;
  ASSERT_EQ(allowed.size(), 97u);
  EXPECT_EQ(allowed.front(), "plugin:path|resolve_directory");
  EXPECT_EQ(allowed.back(), "plugin:tray|set_icon_with_as_template");

  // Runs of one module each, in the order core's default set lists them.
  std::vector<std::pair<std::string, int>> runs;
  for (const std::string& name : allowed) {
    // Every name starts with the 7 characters "plugin:", so the module is the text between that
    // prefix and '|'; "plugin:path|join" gives "path".
    const std::string module = name.substr(7, name.find('|') - 7);
    // A new run starts whenever the module changes, so one run per module shows no module's
    // commands are interleaved with another's.
    if (runs.empty() || runs.back().first != module) runs.emplace_back(module, 0);
    ++runs.back().second;
  }
  EXPECT_THAT(runs,
              ElementsAre(std::pair<std::string, int>{"path", 9}, std::pair{"event", 4},
                          std::pair{"window", 28}, std::pair{"webview", 4}, std::pair{"app", 8},
                          std::pair{"image", 5}, std::pair{"resources", 1}, std::pair{"menu", 22},
                          std::pair{"tray", 16}));
}

TEST(ExpandReference, UnknownNamesAreErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"core", "allow-new"},              // core has no permissions of its own
      {"__app-acl__", "default"},         // and the app manifest has no default set
      {"core", "core:nope:default"},      // no such manifest
      {"nope", "allow-new"},              // no such context manifest
      {"core:menu", "allow-remove-all"},  // no such permission
      {"core", "core:path"},              // splits into manifest "core", identifier "path"
      {"core", ""},
  };
  for (const auto& [manifest, reference] : cases) {
    SCOPED_TRACE(manifest + " " + reference);
    // Each must be an error, not an empty expansion.
    EXPECT_FALSE(config::expand_reference(manifests(), manifest, reference).has_value());
  }
}

// Builds a catalogue with one manifest "m" whose only permission, allow-a, grants command "a". The
// given sets are added under their ids, and their members are references resolved within m,
// optionally qualified as "m:x".
shell::ManifestTable with_sets(std::vector<std::pair<std::string, std::vector<std::string>>> sets) {
  shell::ManifestTable t;
  shell::PermissionManifest& m = t["m"];
  m.permissions["allow-a"] = shell::Permission{"allow-a", std::nullopt, {"a"}, {}, {}, {}};
  for (auto& [id, members] : sets) {
    m.permission_sets[id] = shell::PermissionSet{id, "", std::move(members)};
  }
  return t;
}

// A set listing itself, and a two-step loop through a qualified name, must both end in a "contains
// itself" error instead of recursing without end.
TEST(ExpandReference, SetsThatReachThemselvesFailWithoutRecursingForever) {
  const std::pair<shell::ManifestTable, std::string> cases[] = {
      {with_sets({{"loop", {"allow-a", "loop"}}}), "loop"},
      {with_sets({{"x", {"y"}}, {"y", {"m:x"}}}), "x"},
  };
  for (const auto& [t, start] : cases) {
    SCOPED_TRACE(start);
    auto expansion = config::expand_reference(t, "m", start);
    ASSERT_FALSE(expansion.has_value());
    EXPECT_THAT(expansion.error(), HasSubstr("contains itself"));
  }
}

// "outer" names "inner" twice, once unqualified and once qualified. Reaching a set again after its
// expansion has finished is not a cycle, and the repeated command is kept rather than
// deduplicated.
TEST(ExpandReference, ASetNamedTwiceIsNotACycle) {
  const auto t = with_sets({{"inner", {"allow-a"}}, {"outer", {"inner", "m:inner"}}});
  auto expansion = config::expand_reference(t, "m", "outer");
  ASSERT_TRUE(expansion.has_value()) << expansion.error();
  EXPECT_THAT(expansion->allowed, ElementsAre("plugin:m|a", "plugin:m|a"));
}

// The table is exactly the expected rows, with nothing denied and no scopes.
TEST(CapabilityTable, HoldsExactlyThePosCommands) {
  EXPECT_THAT(row_names(table().allowed), ElementsAreArray(kExpectedRows));
  EXPECT_THAT(table().denied, IsEmpty());
  EXPECT_THAT(table().scopes, IsEmpty());
  EXPECT_THAT(table().global_scopes, IsEmpty());
  EXPECT_TRUE(table().has_app_manifest);
}

// The rows are the union of the two expansions. std::set drops the duplicates and sorts by byte,
// the same order the table's rows follow.
TEST(CapabilityTable, RowsAreTheExpansionOfThePosBundleAndCoreDefaults) {
  std::set<std::string> expanded;
  for (const auto& [manifest, reference] :
       {std::pair{"__app-acl__", "allow-nuvro-pos"}, std::pair{"core", "default"}}) {
    auto expansion = config::expand_reference(manifests(), manifest, reference);
    ASSERT_TRUE(expansion.has_value()) << expansion.error();
    EXPECT_THAT(expansion->denied, IsEmpty());
    expanded.insert(expansion->allowed.begin(), expansion->allowed.end());
  }
  EXPECT_THAT(row_names(table().allowed), ElementsAreArray(expanded));
}

// 106 rows are 9 app-manifest commands plus 97 plugin commands. The plugin rows sort as one block
// after "open_devtools" and before "print_connect", since 'o' < 'p' and "pl" < "pr". first + 96 is
// the last of the 97.
TEST(CapabilityTable, ShellCommandsLieBetweenOpenDevtoolsAndPrintConnect) {
  const std::vector<std::string> names = row_names(table().allowed);
  ASSERT_EQ(names.size(), 106u);
  EXPECT_EQ(names.front(), "app_version");
  EXPECT_EQ(names.back(), "update_status");
  const auto first = std::find(names.begin(), names.end(), "plugin:app|bundle_type");
  ASSERT_NE(first, names.end());
  EXPECT_EQ(*std::prev(first), "open_devtools");
  EXPECT_EQ(*(first + 96), "plugin:window|title");
  EXPECT_EQ(*(first + 97), "print_connect");
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.starts_with("plugin:"); }),
            97);
}

// Only commands in the granted sets appear, and lookup is exact. The updater commands are absent
// even though updater's default expands to them. A permission identifier, a case change or a
// trailing space finds no row.
TEST(CapabilityTable, GrantsOnlyTheDefaultSetsOfEachModule) {
  const std::pair<std::string, bool> cases[] = {
      {"plugin:tray|set_title", true},
      {"plugin:resources|close", true},
      {"plugin:menu|set_icon", true},
      {"plugin:webview|internal_toggle_devtools", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:app|till_version", true},
      {"plugin:window|close", false},
      {"plugin:window|set_title", false},
      {"plugin:window|set_icon", false},
      {"plugin:window|toggle_maximize", false},
      {"plugin:updater|check", false},
      {"plugin:updater|download_and_install", false},
      {"plugin:app|exit", false},
      {"plugin:webview|create_webview_window", false},
      {"plugin:webview|print", false},
      {"allow-nuvro-pos", false},
      {"App_version", false},
      {"app_version ", false},
  };
  for (const auto& [name, granted] : cases) {
    EXPECT_EQ(table().allowed.contains(name), granted) << name;
  }
}

// The three grants of app_version serve as the reference. The first is a local context with no
// pattern, then come remote contexts for the maker's origin and for its sub-domains. Every row
// must carry the same three in the same order, each limited to the window "main", with no webviews
// and no scope.
TEST(CapabilityTable, EveryRowCarriesTheSameThreeGrantsForWindowMain) {
  const std::vector<shell::CommandGrant>& reference = table().allowed.at("app_version");
  ASSERT_EQ(reference.size(), 3u);
  EXPECT_EQ(reference[0].context.kind, Kind::Local);
  EXPECT_EQ(reference[0].context.pattern_text, "");
  EXPECT_EQ(reference[0].context.pattern, nullptr);
  EXPECT_EQ(reference[1].context.kind, Kind::Remote);
  EXPECT_EQ(reference[1].context.pattern_text, "https://nuvro.example/*");
  EXPECT_EQ(reference[2].context.kind, Kind::Remote);
  EXPECT_EQ(reference[2].context.pattern_text, "https://*.nuvro.example/*");

  for (const auto& [name, grants] : table().allowed) {
    SCOPED_TRACE(name);
    ASSERT_EQ(grants.size(), reference.size());
    for (std::size_t i = 0; i < grants.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(grants[i].context.kind, reference[i].context.kind);
      EXPECT_EQ(grants[i].context.pattern_text, reference[i].context.pattern_text);
      EXPECT_EQ(grants[i].context.pattern == nullptr, reference[i].context.pattern == nullptr);
      EXPECT_THAT(window_texts(grants[i].windows), ElementsAre("main"));
      EXPECT_THAT(grants[i].webviews, IsEmpty());
      EXPECT_FALSE(grants[i].scope.has_value());
    }
  }
}

// Equal pointers across all rows show the remote grants share two compiled patterns rather than
// compiling their own; the local grant has none.
TEST(CapabilityTable, RemoteGrantsOfEveryRowShareTheTwoCompiledPatterns) {
  const auto& rows = table().allowed;
  ASSERT_FALSE(rows.empty());
  const shell::UrlPattern* origin = rows.begin()->second.at(1).context.pattern.get();
  const shell::UrlPattern* subdomain = rows.begin()->second.at(2).context.pattern.get();
  ASSERT_NE(origin, nullptr);
  ASSERT_NE(subdomain, nullptr);
  EXPECT_NE(origin, subdomain);
  for (const auto& [name, grants] : rows) {
    ASSERT_EQ(grants.size(), 3u) << name;
    EXPECT_EQ(grants[0].context.pattern, nullptr) << name;
    EXPECT_EQ(grants[1].context.pattern.get(), origin) << name;
    EXPECT_EQ(grants[2].context.pattern.get(), subdomain) << name;
  }
}

struct OriginCase {
  std::string address;
  bool own_host;
  bool sub_domain;
};

// The origin pattern takes https pages on exactly the maker host, with any path, query or
// fragment. The sub-domain pattern takes one or more labels before the host, but not the bare
// host. Plain http, look-alike hosts and the parent domain match neither.
TEST(CapabilityTable, RemoteGrantsCoverHttpsPagesOfTheMakerAndItsSubDomains) {
  const OriginCase cases[] = {
      {"https://nuvro.example/restaurant-pos", true, false},
      {"https://nuvro.example/", true, false},
      {"https://nuvro.example/a/b?table=4#bill", true, false},
      {"https://pos.nuvro.example/restaurant-pos", false, true},
      {"https://a.b.nuvro.example/x?y=1", false, true},
      {"http://nuvro.example/restaurant-pos", false, false},
      {"http://pos.nuvro.example/", false, false},
      {"https://evilnuvro.example/", false, false},
      {"https://nuvro.example.evil/", false, false},
      {"https://example/", false, false},
  };
  // grants[1] is the origin pattern and grants[2] the sub-domain pattern, as the reference test
  // above fixes.
  const std::vector<shell::CommandGrant>& grants = table().allowed.at("print_escpos");
  ASSERT_EQ(grants.size(), 3u);
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.address);
    auto url = shell::parse_url(c.address);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(grants[1].context.pattern->matches(*url), c.own_host);
    EXPECT_EQ(grants[2].context.pattern->matches(*url), c.sub_domain);
  }
}

TEST(CapabilityTable, WindowPatternAdmitsOnlyTheLabelMain) {
  const shell::WildcardPattern& main = table().allowed.at("log_js")[0].windows.at(0);
  EXPECT_TRUE(main.matches("main"));
  // The label must match exactly and is case-sensitive: no prefix, suffix or empty label.
  for (std::string_view other : {"Main", "main2", "mai", "", "other"}) {
    EXPECT_FALSE(main.matches(other)) << other;
  }
}

TEST(CapabilityTable, FailsWhenTheCatalogueLacksWhatTheCapabilityNames) {
  // A copy of the shared catalogue without "core"; the build must fail and name the missing
  // manifest.
  shell::ManifestTable without_core = manifests();
  without_core.erase("core");
  auto built = config::build_capability_table(without_core, kHost);
  ASSERT_FALSE(built.has_value());
  EXPECT_THAT(built.error(), HasSubstr("core"));
}

TEST(CapabilityTable, FailsWhenAPatternDoesNotCompile) {
  // An unclosed group is a syntax error in a URL pattern.
  auto built = config::build_capability_table(manifests(), "nuvro(.example");
  // The error quotes the host text that produced the bad pattern.
  ASSERT_FALSE(built.has_value());
  EXPECT_THAT(built.error(), HasSubstr("nuvro(.example"));
}

}  // namespace
