// The path module: the application's known folders, and pure operations on paths.

#include "platform/env.h"
#include "platform/known_folders.h"
#include "platform/working_folder.h"
#include "shell/modules/module_support.h"
#include "shell/modules/path_ops.h"

namespace shell {

namespace {

using nlohmann::ordered_json;

// One folder a page may ask for by name; folder gives nothing when the system or the application
// has none.
struct Directory {
  std::string_view name;
  std::optional<std::string> (*folder)(const AppHandle& app);
};

// The folders of this platform's conventions, and the application's own below them.
constexpr Directory kDirectories[] = {
    {"appConfig", [](const AppHandle& app) { return app.config_dir(); }},
    {"appLocalData", [](const AppHandle& app) { return app.local_data_dir(); }},
    {"config", [](const AppHandle&) { return platform::roaming_app_data_folder(); }},
    {"localData", [](const AppHandle&) { return platform::local_app_data_folder(); }},
};

// Lists the names in table order for the unknown-directory text, for example "appConfig,
// appLocalData, config, localData".
std::string known_directories() {
  std::string names;
  for (const Directory& directory : kDirectories) {
    if (!names.empty()) names += ", ";
    names.append(directory.name);
  }
  return names;
}

void resolve_directory(Invoke& call) {
  auto name = string_arg(call, "directory");
  if (!name) return settle(call, common::pass_error(name));
  auto below = optional_string_arg(call, "path");
  if (!below) return settle(call, common::pass_error(below));
  // The comparison is exact and case-sensitive, so "AppConfig" falls through to the
  // unknown-directory failure.
  for (const Directory& directory : kDirectories) {
    if (directory.name != name.value()) continue;
    // Only the matching entry's lookup runs.
    auto folder = directory.folder(take_app(call));
    if (!folder) {
      return settle(call, common::fail("the system gives no folder for `" + name.value() + "`"));
    }
    // When "path" is present and not empty, it is joined and normalised: a folder
    // "/home/u/.config/app" and path "logs/" give "/home/u/.config/app/logs/", because normalize
    // keeps the trailing slash.
    if (!below.value() || below.value()->empty()) return settle(call, ordered_json(*folder));
    return settle(call, ordered_json(path_ops::join({*folder, *below.value()})));
  }
  settle(call, common::fail("unknown directory `" + name.value() + "`; the known ones are " +
                            known_directories()));
}

// External binaries are programs shipped beside the application; the till ships none.
void resolve_external_bin(Invoke& call) {
  // The name is still parsed, so a missing or non-string name gets the usual argument text instead
  // of the refusal.
  auto name = string_arg(call, "name");
  if (!name) return settle(call, common::pass_error(name));
  settle(call, common::fail("no external binary `" + name.value() + "` ships with this till"));
}

// One template instance per single-path command shares the "path" check; Answer runs only once the
// argument is a string.
template <ordered_json (*Answer)(const std::string& path)>
void on_path(Invoke& call) {
  auto path = string_arg(call, "path");
  if (!path) return settle(call, common::pass_error(path));
  settle(call, Answer(path.value()));
}

ordered_json dirname(const std::string& path) {
  return ordered_json(path_ops::dirname(path));
}
ordered_json extname(const std::string& path) {
  return ordered_json(path_ops::extname(path));
}
ordered_json is_absolute(const std::string& path) {
  return ordered_json(path_ops::is_absolute(path));
}
ordered_json normalize(const std::string& path) {
  return ordered_json(path_ops::normalize(path));
}

void basename(Invoke& call) {
  auto path = string_arg(call, "path");
  if (!path) return settle(call, common::pass_error(path));
  auto ext = optional_string_arg(call, "ext");
  if (!ext) return settle(call, common::pass_error(ext));
  // A missing "ext" becomes the empty suffix, which basename ignores.
  settle(call, ordered_json(path_ops::basename(path.value(), ext.value().value_or(""))));
}

void join(Invoke& call) {
  auto paths = strings_arg(call, "paths");
  if (!paths) return settle(call, common::pass_error(paths));
  // For example, ["a", "", "b/"] gives "a/b/".
  settle(call, ordered_json(path_ops::join(paths.value())));
}

void resolve(Invoke& call) {
  auto paths = strings_arg(call, "paths");
  if (!paths) return settle(call, common::pass_error(paths));
  // The working folder is asked for before the parts are looked at, so a host without one fails
  // the command even when a part is absolute.
  const auto working = platform::working_folder();
  if (!working) return settle(call, common::fail("the system gives no working folder"));
  settle(call, ordered_json(path_ops::resolve(paths.value(), *working)));
}

// Each row pairs the command name a page sends with its handler; on_path instances serve the
// commands whose only argument is "path".
constexpr CommandRow kCommands[] = {
    {"basename", basename},
    {"dirname", on_path<dirname>},
    {"extname", on_path<extname>},
    {"is_absolute", on_path<is_absolute>},
    {"join", join},
    {"normalize", on_path<normalize>},
    {"resolve", resolve},
    {"resolve_directory", resolve_directory},
    {"resolve_external_bin", resolve_external_bin},
};

}  // namespace

// The span views a static table, so it stays valid for the life of the program.
std::span<const CommandRow> path_module() {
  return kCommands;
}

}  // namespace shell
