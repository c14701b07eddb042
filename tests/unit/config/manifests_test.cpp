/*
 * Checks the permission manifest table that `config::build_manifest_table` builds. The checks
 * cover the order of its manifests and of their permissions, the counts of commands, permissions
 * and default members, and the rule that every command has one allow- and one deny- permission.
 * They also cover the app's bundle and the default sets. A final check compares the commands of
 * the module manifests with the ones named by the page-side scripts from
 * `config::page_api_scripts`, which are found by scanning single-quoted texts. Every test reads
 * one table, built once and shared.
 */
#include "config/manifests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_scripts.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const shell::ManifestTable& table() {
  // A function-local static, so the table is built on the first call and then reused by every
  // test.
  static const shell::ManifestTable built = config::build_manifest_table();
  return built;
}

const shell::PermissionManifest& manifest(const std::string& name) {
  return table().at(name);
}

// Names in the table's own iteration order, which the first test expects to be byte order.
std::vector<std::string> keys(const shell::ManifestTable& t) {
  std::vector<std::string> out;
  for (const auto& [name, _] : t) out.push_back(name);
  return out;
}

// For `__app-acl__` this gives 9 out of 19 permissions, since the extra one is the allow- bundle
// with no deny- partner.
std::size_t command_count(const shell::PermissionManifest& m) {
  // Every command has exactly one deny- permission; allow- ones include bundles.
  return std::count_if(m.permissions.begin(), m.permissions.end(),
                       [](const auto& entry) { return entry.first.starts_with("deny-"); });
}

// Turns a command into its identifier form, e.g. "set_fullscreen" becomes "set-fullscreen".
std::string dashed(std::string text) {
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// Byte order puts "__app-acl__" first because '_' (0x5F) sorts before 'c' (0x63).
TEST(ManifestTable, HoldsTheTwelveManifestsInByteOrder) {
  EXPECT_THAT(keys(table()), ElementsAre("__app-acl__", "core", "core:app", "core:event",
                                         "core:image", "core:menu", "core:path", "core:resources",
                                         "core:tray", "core:webview", "core:window", "updater"));
}

// `default_members` is nullopt for a manifest that must have no default set at all.
struct ManifestShape {
  std::string name;
  std::size_t commands;
  std::size_t permissions;
  std::optional<std::size_t> default_members;
};

TEST(ManifestTable, EachManifestHasItsCountsOfCommandsPermissionsAndDefaults) {
  // Each module has exactly two permissions per command, and the app manifest has 2 × 9 + 1. The
  // columns add up to 185 commands and 371 permissions, and 11 manifests carry a default set.
  const ManifestShape shapes[] = {
      {"__app-acl__", 9, 19, std::nullopt},
      {"core", 0, 0, 9},
      {"core:app", 18, 36, 8},
      {"core:event", 4, 8, 4},
      {"core:image", 5, 10, 5},
      {"core:menu", 22, 44, 22},
      {"core:path", 9, 18, 9},
      {"core:resources", 1, 2, 1},
      {"core:tray", 16, 32, 16},
      {"core:webview", 18, 36, 4},
      {"core:window", 79, 158, 28},
      {"updater", 4, 8, 4},
  };
  std::size_t commands = 0, permissions = 0, default_sets = 0;
  for (const ManifestShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const shell::PermissionManifest& m = manifest(shape.name);
    EXPECT_EQ(command_count(m), shape.commands);
    EXPECT_EQ(m.permissions.size(), shape.permissions);
    // Asserted so that the dereference of `default_members` below only runs when both sides agree
    // a set exists.
    ASSERT_EQ(m.default_set.has_value(), shape.default_members.has_value());
    if (m.default_set) {
      EXPECT_EQ(m.default_set->members.size(), *shape.default_members);
      ++default_sets;
    }
    commands += command_count(m);
    permissions += m.permissions.size();
  }
  EXPECT_EQ(commands, 185u);
  EXPECT_EQ(permissions, 371u);
  EXPECT_EQ(default_sets, 11u);
}

TEST(ManifestTable, EveryPermissionButTheBundleFollowsTheNamingRuleAndHasItsPartner) {
  std::size_t pairs = 0;
  // Checks every permission of every manifest. The identifier must match its key and contain no
  // underscore. Each allow- permission must name one command in dashed form and have a deny-
  // partner that denies that command alone. Each deny- permission needs its allow- twin.
  for (const auto& [name, m] : table()) {
    for (const auto& [id, permission] : m.permissions) {
      SCOPED_TRACE(name + " " + id);
      EXPECT_EQ(permission.identifier, id);
      EXPECT_EQ(id.find('_'), std::string::npos);
      // The bundle names nine commands, so it is the one permission outside the pairing rule.
      if (name == "__app-acl__" && id == "allow-nuvro-pos") continue;
      if (id.starts_with("allow-")) {
        ASSERT_EQ(permission.allow.size(), 1u);
        EXPECT_THAT(permission.deny, IsEmpty());
        const std::string& command = permission.allow.front();
        EXPECT_EQ(id, "allow-" + dashed(command));
        const auto partner = m.permissions.find("deny-" + dashed(command));
        ASSERT_NE(partner, m.permissions.end());
        EXPECT_THAT(partner->second.allow, IsEmpty());
        EXPECT_THAT(partner->second.deny, ElementsAre(command));
        ++pairs;
      } else {
        ASSERT_TRUE(id.starts_with("deny-"));
        ASSERT_EQ(permission.deny.size(), 1u);
        // `substr(5)` strips the five characters of "deny-" to find the allow- twin.
        EXPECT_TRUE(m.permissions.contains("allow-" + id.substr(5)));
      }
    }
  }
  // Counted once per allow- permission, so the total must equal the 185 commands summed in the
  // test above.
  EXPECT_EQ(pairs, 185u);
}

TEST(ManifestTable, CarriesNoDescriptionsScopesOrExtraSets) {
  for (const auto& [name, m] : table()) {
    SCOPED_TRACE(name);
    EXPECT_THAT(m.permission_sets, IsEmpty());
    EXPECT_FALSE(m.global_scope_schema.has_value());
    if (m.default_set) {
      EXPECT_EQ(m.default_set->identifier, "default");
      EXPECT_EQ(m.default_set->description, "");
    }
    for (const auto& [id, permission] : m.permissions) {
      SCOPED_TRACE(id);
      EXPECT_FALSE(permission.description.has_value());
      EXPECT_FALSE(permission.scope_allow.has_value());
      EXPECT_FALSE(permission.scope_deny.has_value());
    }
  }
}

// Byte order puts every allow- before every deny-, and puts the bundle between "allow-log-js" and
// "allow-open-devtools".
TEST(ManifestTable, AppManifestStoresItsNineteenPermissionsInByteOrder) {
  std::vector<std::string> ids;
  for (const auto& [id, _] : manifest("__app-acl__").permissions) ids.push_back(id);
  EXPECT_THAT(ids, ElementsAre("allow-app-version", "allow-log-js", "allow-nuvro-pos",
                               "allow-open-devtools", "allow-print-connect", "allow-print-escpos",
                               "allow-print-list", "allow-update-apply-now", "allow-update-check",
                               "allow-update-status", "deny-app-version", "deny-log-js",
                               "deny-open-devtools", "deny-print-connect", "deny-print-escpos",
                               "deny-print-list", "deny-update-apply-now", "deny-update-check",
                               "deny-update-status"));
  EXPECT_FALSE(manifest("__app-acl__").default_set.has_value());
}

// The bundle's allow list keeps the order it was given, which is not sorted.
TEST(ManifestTable, PosBundleAllowsTheNineCommandsInBridgeOrder) {
  const shell::Permission& bundle = manifest("__app-acl__").permissions.at("allow-nuvro-pos");
  EXPECT_THAT(bundle.allow,
              ElementsAre("print_list", "print_connect", "print_escpos", "app_version", "log_js",
                          "open_devtools", "update_status", "update_check", "update_apply_now"));
  EXPECT_THAT(bundle.deny, IsEmpty());
}

// The core manifest holds no permissions of its own, not even "allow-new", which three other
// manifests define. Its default set names the nine module defaults as "core:<module>:default" in
// given order, with path before event.
TEST(ManifestTable, CoreOnlyGathersTheNineModuleDefaults) {
  const shell::PermissionManifest& core = manifest("core");
  EXPECT_THAT(core.permissions, IsEmpty());
  EXPECT_FALSE(core.permissions.contains("allow-new"));
  ASSERT_TRUE(core.default_set.has_value());
  EXPECT_THAT(core.default_set->members,
              ElementsAre("core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"));
}

TEST(ManifestTable, ModuleDefaultSetsNameAllowPermissionsOfTheirOwnManifestOnce) {
  for (const auto& [name, m] : table()) {
    // Core is skipped because its members name other manifests' sets, not its own allow-
    // permissions.
    if (name == "core" || !m.default_set) continue;
    SCOPED_TRACE(name);
    std::vector<std::string> seen;
    for (const std::string& member : m.default_set->members) {
      SCOPED_TRACE(member);
      EXPECT_TRUE(member.starts_with("allow-"));
      EXPECT_TRUE(m.permissions.contains(member));
      // A member must not already be in `seen`, so no default set repeats an entry.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), member), 0);
      seen.push_back(member);
    }
  }
}

struct DefaultSetEnds {
  std::string manifest;
  std::string first;
  std::string last;
};

// Only the ends of each default set are checked, plus two sets in full and one spot in the window
// set. The single-member resources set has the same first and last entry.
TEST(ManifestTable, DefaultSetsKeepTheirGivenOrder) {
  const DefaultSetEnds cases[] = {
      {"core:app", "allow-version", "allow-supports-multiple-windows"},
      {"core:event", "allow-listen", "allow-emit-to"},
      {"core:image", "allow-new", "allow-size"},
      {"core:menu", "allow-new", "allow-set-icon"},
      {"core:path", "allow-resolve-directory", "allow-is-absolute"},
      {"core:resources", "allow-close", "allow-close"},
      {"core:tray", "allow-new", "allow-set-icon-with-as-template"},
      {"core:webview", "allow-get-all-webviews", "allow-internal-toggle-devtools"},
      {"core:window", "allow-get-all-windows", "allow-internal-toggle-maximize"},
      {"updater", "allow-check", "allow-download-and-install"},
  };
  for (const DefaultSetEnds& c : cases) {
    SCOPED_TRACE(c.manifest);
    const std::vector<std::string>& members = manifest(c.manifest).default_set->members;
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members.front(), c.first);
    EXPECT_EQ(members.back(), c.last);
  }
  EXPECT_THAT(manifest("core:app").default_set->members,
              ElementsAre("allow-version", "allow-name", "allow-till-version", "allow-identifier",
                          "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                          "allow-supports-multiple-windows"));
  EXPECT_THAT(
      manifest("updater").default_set->members,
      ElementsAre("allow-check", "allow-download", "allow-install", "allow-download-and-install"));
  const std::vector<std::string>& window = manifest("core:window").default_set->members;
  EXPECT_EQ(window[1], "allow-scale-factor");
}

struct StoredBefore {
  std::string manifest;
  std::string earlier;
  std::string later;
};

// `std::next(earlier) == later` means the two are adjacent in storage. A string that is a prefix
// of another sorts just before it, "as-template" sorts before "templated" because 'a' < 't', and
// "allow-update-status" being followed by "deny-app-version" shows the last allow- comes right
// before the first deny-.
TEST(ManifestTable, APrefixIsStoredBeforeTheIdentifiersItBegins) {
  const StoredBefore cases[] = {
      {"core:menu", "allow-remove", "allow-remove-at"},
      {"core:path", "allow-resolve", "allow-resolve-directory"},
      {"core:path", "allow-resolve-directory", "allow-resolve-external-bin"},
      {"core:tray", "allow-set-icon", "allow-set-icon-as-template"},
      {"core:tray", "allow-set-icon-as-template", "allow-set-icon-templated"},
      {"core:tray", "allow-set-icon-templated", "allow-set-icon-with-as-template"},
      {"core:app", "allow-supports-multiple-windows", "allow-till-version"},
      {"core:app", "allow-till-version", "allow-version"},
      {"__app-acl__", "allow-update-apply-now", "allow-update-check"},
      {"__app-acl__", "allow-update-check", "allow-update-status"},
      {"__app-acl__", "allow-update-status", "deny-app-version"},
  };
  for (const StoredBefore& c : cases) {
    SCOPED_TRACE(c.manifest + " " + c.earlier + " < " + c.later);
    const auto& permissions = manifest(c.manifest).permissions;
    const auto earlier = permissions.find(c.earlier);
    const auto later = permissions.find(c.later);
    ASSERT_NE(earlier, permissions.end());
    ASSERT_NE(later, permissions.end());
    EXPECT_EQ(std::next(earlier), later);
  }
}

struct OwnCommand {
  std::string manifest;
  std::string permission;
  std::string command;
};

// Permissions with the same name in different manifests, and ones whose names start alike, must
// each allow only their own single command.
TEST(ManifestTable, LookAlikeAndSameNamedPermissionsAllowOnlyTheirOwnCommand) {
  const OwnCommand cases[] = {
      {"core:image", "allow-new", "new"},
      {"core:menu", "allow-new", "new"},
      {"core:tray", "allow-new", "new"},
      {"core:resources", "allow-close", "close"},
      {"core:window", "allow-close", "close"},
      {"core:window", "allow-set-fullscreen", "set_fullscreen"},
      {"core:window", "allow-set-fullscreen-on-monitor", "set_fullscreen_on_monitor"},
      {"updater", "allow-download", "download"},
      {"updater", "allow-download-and-install", "download_and_install"},
      {"core:menu", "allow-set-as-windows-menu-for-nsapp", "set_as_windows_menu_for_nsapp"},
      {"core:menu", "allow-set-as-help-menu-for-nsapp", "set_as_help_menu_for_nsapp"},
      {"core:app", "allow-till-version", "till_version"},
      {"__app-acl__", "allow-update-apply-now", "update_apply_now"},
  };
  for (const OwnCommand& c : cases) {
    SCOPED_TRACE(c.manifest + " " + c.permission);
    const auto& permissions = manifest(c.manifest).permissions;
    ASSERT_TRUE(permissions.contains(c.permission));
    EXPECT_THAT(permissions.at(c.permission).allow, ElementsAre(c.command));
  }
  EXPECT_THAT(manifest("core:resources").permissions.at("deny-close").deny, ElementsAre("close"));
  EXPECT_THAT(manifest("__app-acl__").permissions.at("deny-print-escpos").deny,
              ElementsAre("print_escpos"));
}

using CommandsByModule = std::map<std::string, std::set<std::string>>;

// The texts between single quotes in `source`, in order.
std::vector<std::string> quoted(std::string_view source) {
  // Pairs quotes in sequence: after a closing quote the search starts again past it, so text
  // between a closing and the next opening quote is skipped. "module('menu', 'new')" gives "menu"
  // and "new", and a last unmatched quote is dropped.
  std::vector<std::string> texts;
  for (std::size_t at = source.find('\''); at != std::string_view::npos;) {
    const std::size_t end = source.find('\'', at + 1);
    if (end == std::string_view::npos) break;
    texts.emplace_back(source.substr(at + 1, end - at - 1));
    at = source.find('\'', end + 1);
  }
  return texts;
}

// What the page-side scripts call: every module('<name>', '<commands>' + ...) list and every
// 'plugin:<name>|<command>' literal.
CommandsByModule page_api_commands() {
  CommandsByModule out;
  constexpr std::string_view kModuleCall = "module(";
  constexpr std::string_view kPlugin = "plugin:";
  for (std::string_view script : config::page_api_scripts()) {
    // Each "module(" call is read up to its first ')'; its first quoted text is the module name
    // and the rest are command lists.
    for (std::size_t at = script.find(kModuleCall); at != std::string_view::npos;
         at = script.find(kModuleCall, at + 1)) {
      const std::size_t end = script.find(')', at);
      const auto texts = quoted(script.substr(at, end - at));
      if (texts.empty()) continue;  // the function's own definition
      std::string list;
      // Joins pieces written as 'a ' + 'b' without a separator, so a split between two commands
      // only works when a piece ends or starts with a space.
      for (std::size_t i = 1; i < texts.size(); ++i) list += texts[i];
      // `operator[]` creates the module's entry even when no commands follow.
      auto& commands = out[texts.at(0)];
      // Splits the list on spaces; runs of spaces leave empty pieces, which are skipped, so "new
      // close" gives only "new" and "close".
      for (std::size_t from = 0; from < list.size();) {
        std::size_t space = list.find(' ', from);
        if (space == std::string::npos) space = list.size();
        if (space > from) commands.insert(list.substr(from, space - from));
        from = space + 1;
      }
    }
    // Also scans every quoted text of the whole script, so 'plugin:updater|check' adds "check"
    // under "updater".
    for (const std::string& text : quoted(script)) {
      if (!text.starts_with(kPlugin) || text.find('|') == std::string::npos) continue;
      const std::size_t bar = text.find('|');
      out[text.substr(kPlugin.size(), bar - kPlugin.size())].insert(text.substr(bar + 1));
    }
  }
  return out;
}

// Every command of a module manifest has its deny- permission, which names it alone.
CommandsByModule manifest_commands() {
  // Leaves out the app manifest and core, and strips the five characters of "core:" so
  // "core:window" becomes "window" while "updater" keeps its name. Commands come from the deny
  // lists, which the pairing test showed hold exactly one command each.
  CommandsByModule out;
  for (const auto& [name, m] : table()) {
    if (name == "__app-acl__" || name == "core") continue;
    const std::string module = name.starts_with("core:") ? name.substr(5) : name;
    auto& commands = out[module];
    for (const auto& [id, permission] : m.permissions) {
      if (id.starts_with("deny-")) commands.insert(permission.deny.begin(), permission.deny.end());
    }
  }
  return out;
}

TEST(ManifestTable, ThePageSideApiNamesEveryModuleCommandOfTheManifestsAndNoOther) {
  const CommandsByModule page = page_api_commands();
  const CommandsByModule manifests = manifest_commands();
  ASSERT_FALSE(page.empty());
  // Equal sizes mean the page side names no module beyond those of the manifests. The loop then
  // requires each module's command set to match exactly.
  EXPECT_EQ(page.size(), manifests.size());
  for (const auto& [module, commands] : manifests) {
    SCOPED_TRACE(module);
    auto found = page.find(module);
    ASSERT_NE(found, page.end());
    EXPECT_EQ(found->second, commands);
  }
}

}  // namespace
