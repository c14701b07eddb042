/*
 * Builds the permission catalogue from compile-time tables of command names. kCatalogue pairs each
 * manifest name with its commands and its optional default-set members. build_manifest_table turns
 * each entry into a manifest with an allow- and a deny- permission per command, plus a default set
 * when one is listed. It then adds the one hand-written permission to the app manifest. Set
 * members stay plain strings and are resolved only when the capability table expands them, so a
 * member naming a missing permission is reported there, not here.
 */
#include "config/manifests.h"

#include <optional>
#include <span>
#include <string>

namespace config {
namespace {

using Names = std::span<const std::string_view>;

// Each manifest is its command list, in byte order, and the members of its default set, in the
// order the set lists them. The allow-/deny- pair of every command is derived, never written out,
// so a command cannot end up with one permission and not the other.

constexpr std::string_view kAppAclCommands[] = {
    "app_version", "log_js",           "open_devtools", "print_connect", "print_escpos",
    "print_list",  "update_apply_now", "update_check",  "update_status",
};

// The one permission that is not a naming-rule pair: everything the POS page needs, in the
// order the bridge script uses the commands.
constexpr std::string_view kNuvroPosCommands[] = {
    "print_list",    "print_connect", "print_escpos", "app_version",      "log_js",
    "open_devtools", "update_status", "update_check", "update_apply_now",
};

// The core manifest has no commands of its own; its default set only points at other manifests'
// default sets. Each member is written "<manifest>:default", and the expander splits it at the
// last colon.
constexpr std::string_view kCoreDefault[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// The framework-version getter is named after our shell, "till".
constexpr std::string_view kAppCommands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "exit",
    "fetch_data_store_identifiers",
    "fetch_profile_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "remove_profile",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "till_version",
    "version",
};
// Members are core:app permission identifiers in hyphen form, so command "till_version" is reached
// through "allow-till-version". exit, app_hide, app_show and the data-store and profile removals
// are left out.
constexpr std::string_view kAppDefault[] = {
    "allow-version",         "allow-name",
    "allow-till-version",    "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows",
};

// All four event commands are in the default set below.
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                              "allow-emit-to"};

// All five image commands are in the default set below.
constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                              "allow-rgba", "allow-size"};

constexpr std::string_view kMenuCommands[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
// Covers all twenty-two menu commands, listed in its own order rather than the command list's.
constexpr std::string_view kMenuDefault[] = {
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

constexpr std::string_view kPathCommands[] = {
    "basename",  "dirname", "extname",           "is_absolute",          "join",
    "normalize", "resolve", "resolve_directory", "resolve_external_bin",
};
// Covers all nine path commands.
constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory",
    "allow-resolve-external-bin",
    "allow-resolve",
    "allow-normalize",
    "allow-join",
    "allow-dirname",
    "allow-extname",
    "allow-basename",
    "allow-is-absolute",
};

// The single command close, granted by default.
constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kResourcesDefault[] = {"allow-close"};

constexpr std::string_view kTrayCommands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_templated",
    "set_icon_with_as_template",
    "set_menu",
    "set_native_icon",
    "set_show_menu_on_left_click",
    "set_show_menu_on_right_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
    "show_menu",
};
// Covers all sixteen tray commands, in its own order.
constexpr std::string_view kTrayDefault[] = {
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-templated",
    "allow-set-native-icon",
    "allow-set-show-menu-on-left-click",
    "allow-set-show-menu-on-right-click",
    "allow-show-menu",
    "allow-set-icon-as-template",
    "allow-set-icon-with-as-template",
};

constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
// Only four of the eighteen webview commands: listing webviews, reading position and size, and the
// devtools toggle. Creating, closing, reparenting, resizing and printing are not granted by
// default.
constexpr std::string_view kWebviewDefault[] = {
    "allow-get-all-webviews",
    "allow-webview-position",
    "allow-webview-size",
    "allow-internal-toggle-devtools",
};

// The page may query window state and toggle maximise; nothing that creates, closes, moves or
// resizes a window is in the default set.
constexpr std::string_view kWindowCommands[] = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_fullscreen_on_monitor",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// Each member names exactly one command. For example, "allow-is-fullscreen" grants only
// "is_fullscreen", so set_fullscreen stays ungranted.
constexpr std::string_view kWindowDefault[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize",
};

// Reached by neither reference the capability table grants, since those cover only the app
// permission and the core default sets.
constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install",
                                                 "install"};
constexpr std::string_view kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                                "allow-download-and-install"};

// commands may be empty, as for core. A nullopt default_members means the manifest has no default
// set, so "default" is unknown there; this differs from an empty set, which would still resolve.
struct ManifestEntry {
  std::string_view name;
  Names commands;
  std::optional<Names> default_members;
};

// These names are the keys the expander looks up. The "core:..." names must match the prefixes
// used in kCoreDefault's members. A repeated name would be dropped by emplace, keeping the first
// entry.
constexpr ManifestEntry kCatalogue[] = {
    {kAppManifest, kAppAclCommands, std::nullopt},
    {kCoreManifest, {}, kCoreDefault},
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"updater", kUpdaterCommands, kUpdaterDefault},
};

// Example: "set_icon_as_template" becomes "set-icon-as-template". Its permissions are then
// "allow-set-icon-as-template" and "deny-set-icon-as-template".
std::string permission_suffix(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    // Only underscores change; letters keep their case.
    if (c == '_') c = '-';
  }
  return out;
}

// identifier is copied into the permission before being moved into the map key. emplace leaves an
// existing permission with the same identifier untouched.
void add_permission(shell::PermissionManifest& manifest, std::string identifier,
                    std::vector<std::string> allow, std::vector<std::string> deny) {
  shell::Permission permission;
  permission.identifier = identifier;
  permission.allow = std::move(allow);
  permission.deny = std::move(deny);
  manifest.permissions.emplace(std::move(identifier), std::move(permission));
}

// The permission types hold vectors of std::string, so the views are copied into owned strings.
std::vector<std::string> to_strings(Names names) {
  return {names.begin(), names.end()};
}

// A deny- permission lists its command under deny, so referencing it puts the name into the
// table's denied rows.
shell::PermissionManifest build_manifest(const ManifestEntry& entry) {
  shell::PermissionManifest manifest;
  for (std::string_view command : entry.commands) {
    const std::string suffix = permission_suffix(command);
    add_permission(manifest, "allow-" + suffix, {std::string(command)}, {});
    add_permission(manifest, "deny-" + suffix, {}, {std::string(command)});
  }
  if (entry.default_members) {
    manifest.default_set =
        shell::PermissionSet{std::string(kDefaultSet), "", to_strings(*entry.default_members)};
  }
  return manifest;
}

}  // namespace

shell::ManifestTable build_manifest_table() {
  shell::ManifestTable table;
  for (const ManifestEntry& entry : kCatalogue) {
    table.emplace(std::string(entry.name), build_manifest(entry));
  }
  // Added after the loop because this permission is not an allow-/deny- pair. at() relies on
  // kAppManifest being in kCatalogue.
  add_permission(table.at(std::string(kAppManifest)), std::string(kAppPermission),
                 to_strings(kNuvroPosCommands), {});
  return table;
}

}  // namespace config
