/*
 * Expands the permission references granted to the POS capability into flat lists of command
 * names, then turns each name into a capability row. build_capability_table compiles the three
 * grants first, then runs one Expander per granted reference. The Expander walks permissions and
 * nested sets recursively, collecting allow and deny names in order while tracking the sets still
 * open, which catches cycles. The first error from any step is passed up unchanged, and no partial
 * table is returned.
 */
#include "config/capability_table.h"

#include <algorithm>
#include <utility>

#include "config/build_values.h"
#include "config/manifests.h"

namespace config {
namespace {

// Stripped from manifest names so that "core:window" is routed as module "window".
constexpr std::string_view kModulePrefix = "core:";
constexpr std::string_view kMainWindow = "main";

// The name under which the shell admits command `command` of `manifest`: the till's own commands
// keep their names, everything else goes through the shell's module router.
std::string page_command_name(std::string_view manifest, std::string_view command) {
  // Example: manifest "core:window" with command "inner_size" gives "plugin:window|inner_size".
  // Manifest "updater" with "check" gives "plugin:updater|check", because only a leading "core:"
  // is removed.
  if (manifest == kAppManifest) return std::string(command);
  std::string_view module = manifest;
  if (module.substr(0, kModulePrefix.size()) == kModulePrefix) {
    module.remove_prefix(kModulePrefix.size());
  }
  std::string name = "plugin:";
  name.append(module).append("|").append(command);
  return name;
}

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out.append(text).append("\"");
  return out;
}

// Serves one top-level reference. result_ accumulates across the whole recursion, and active_
// holds the chain of sets currently being expanded, so a fresh instance is needed per reference.
class Expander {
 public:
  explicit Expander(const shell::ManifestTable& manifests) : manifests_(manifests) {}

  common::Result<void> expand(std::string_view context, std::string_view reference) {
    // Splits at the last colon, so "core:path:default" names manifest "core:path" and identifier
    // "default". With no colon, the identifier belongs to the context manifest, which for a set
    // member is the manifest that lists the set.
    const std::size_t colon = reference.rfind(':');
    const std::string manifest_name(colon == std::string_view::npos ? context
                                                                    : reference.substr(0, colon));
    const std::string identifier(colon == std::string_view::npos ? reference
                                                                 : reference.substr(colon + 1));
    const auto manifest = manifests_.find(manifest_name);
    if (manifest == manifests_.end()) {
      return common::fail("unknown permission manifest " + in_quotes(manifest_name) +
                          " in reference " + in_quotes(reference));
    }

    // A permission is tried before any set, so an identifier that names both a permission and a
    // set resolves to the permission.
    if (const auto permission = manifest->second.permissions.find(identifier);
        permission != manifest->second.permissions.end()) {
      for (const std::string& command : permission->second.allow) {
        result_.allowed.push_back(page_command_name(manifest_name, command));
      }
      for (const std::string& command : permission->second.deny) {
        result_.denied.push_back(page_command_name(manifest_name, command));
      }
      return {};
    }

    const shell::PermissionSet* set = nullptr;
    // The default set is stored apart from the named sets, so "default" is checked there first. A
    // manifest without a default set falls through to permission_sets.
    if (identifier == kDefaultSet && manifest->second.default_set) {
      set = &*manifest->second.default_set;
    } else if (const auto named = manifest->second.permission_sets.find(identifier);
               named != manifest->second.permission_sets.end()) {
      set = &named->second;
    }
    if (set == nullptr) {
      return common::fail("unknown permission " + in_quotes(identifier) + " in manifest " +
                          in_quotes(manifest_name));
    }

    // A set that reaches itself again would recurse until the stack runs out.
    const std::pair<std::string, std::string> key{manifest_name, identifier};
    if (std::find(active_.begin(), active_.end(), key) != active_.end()) {
      return common::fail("permission set " + in_quotes(manifest_name + ":" + identifier) +
                          " contains itself");
    }
    // Pushed before the members and popped after them. The same set reached along two separate
    // branches is therefore expanded twice rather than refused; only a set nested inside itself is
    // an error.
    active_.push_back(key);
    for (const std::string& member : set->members) {
      // Bare members resolve against manifest_name, meaning the set's own manifest. The first
      // failure ends the whole expansion.
      if (auto done = expand(manifest_name, member); !done) return done;
    }
    active_.pop_back();
    return {};
  }

  // Moves the result out and leaves result_ moved-from, so it is called once, after expand.
  Expansion take() { return std::move(result_); }

 private:
  const shell::ManifestTable& manifests_;
  Expansion result_;
  std::vector<std::pair<std::string, std::string>> active_;
};

// Every grant is limited to the single window labelled "main". A compile failure is reported with
// the pattern text prefixed.
common::Result<shell::WildcardPattern> compile_window_pattern() {
  auto pattern = shell::WildcardPattern::compile(kMainWindow);
  if (!pattern) {
    return common::fail("window pattern " + in_quotes(kMainWindow) + ": " + pattern.error());
  }
  return std::move(pattern).value();
}

// Grant for pages served from the local origin. It carries no URL pattern, only the window
// restriction.
common::Result<shell::CommandGrant> local_grant() {
  auto window = compile_window_pattern();
  if (!window) return common::pass_error(std::move(window));
  shell::CommandGrant grant;
  grant.context.kind = shell::GrantContext::Kind::Local;
  grant.windows.push_back(std::move(window).value());
  return grant;
}

// The text is stored next to its compiled form. A pattern that fails to compile fails the whole
// table.
common::Result<shell::CommandGrant> remote_grant(std::string text) {
  auto window = compile_window_pattern();
  if (!window) return common::pass_error(std::move(window));
  auto pattern = shell::compile_remote_pattern(text);
  if (!pattern) return common::fail("URL pattern " + in_quotes(text) + ": " + pattern.error());
  shell::CommandGrant grant;
  grant.context.kind = shell::GrantContext::Kind::Remote;
  grant.context.pattern_text = std::move(text);
  grant.context.pattern = std::move(pattern).value();
  grant.windows.push_back(std::move(window).value());
  return grant;
}

// Compiled once: every row carries copies of these three grants, and the copies share the two
// compiled URL patterns.
common::Result<std::vector<shell::CommandGrant>> pos_grants(std::string_view maker_host) {
  // All three grants are built before any is checked. The first failure, in the order local,
  // origin, sub-domain, is the one reported.
  common::Result<shell::CommandGrant> made[] = {local_grant(),
                                                remote_grant(maker_origin_pattern(maker_host)),
                                                remote_grant(maker_subdomain_pattern(maker_host))};
  std::vector<shell::CommandGrant> grants;
  for (auto& grant : made) {
    if (!grant) return common::pass_error(std::move(grant));
    grants.push_back(std::move(grant).value());
  }
  return grants;
}

void add_rows(shell::CommandRows& rows, const std::vector<std::string>& names,
              const std::vector<shell::CommandGrant>& grants) {
  for (const std::string& name : names) {
    rows.try_emplace(name, grants);  // one capability: a repeat would carry the same grants
  }
}

}  // namespace

// A fresh Expander per call, so each expansion starts with empty lists and no open sets.
common::Result<Expansion> expand_reference(const shell::ManifestTable& manifests,
                                           std::string_view manifest, std::string_view reference) {
  Expander expander(manifests);
  if (auto done = expander.expand(manifest, reference); !done) {
    return common::pass_error(std::move(done));
  }
  return expander.take();
}

common::Result<shell::CapabilityTable> build_capability_table(const shell::ManifestTable& manifests,
                                                              std::string_view maker_host) {
  // What the POS capability grants: the till's own commands and the shell modules' defaults.
  constexpr std::pair<std::string_view, std::string_view> kGranted[] = {
      {kAppManifest, kAppPermission},
      {kCoreManifest, kDefaultSet},
  };

  // Grants are compiled before any expansion, so a bad host fails before the catalogue is read.
  auto grants = pos_grants(maker_host);
  if (!grants) return common::pass_error(std::move(grants));

  shell::CapabilityTable table;
  for (const auto& [manifest, reference] : kGranted) {
    auto expansion = expand_reference(manifests, manifest, reference);
    if (!expansion) return common::pass_error(std::move(expansion));
    // Allowed and denied names go to separate row maps. A name repeated within or across
    // references keeps a single row, and both paths attach the same grants.
    add_rows(table.allowed, expansion->allowed, *grants);
    add_rows(table.denied, expansion->denied, *grants);
  }
  table.has_app_manifest = manifests.contains(std::string(kAppManifest));
  return table;
}

}  // namespace config
