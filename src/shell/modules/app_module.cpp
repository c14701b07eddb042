// The application module: the identity of the running application and of our shell.

#include "shell/app_shared.h"
#include "shell/modules/module_support.h"

namespace shell {

namespace {

using nlohmann::ordered_json;

// The till runs from the folder it was built in; there is no package format (deb, rpm,
// AppImage) to report. This changes with the first package that ships it.
constexpr std::string_view kBundleType = "none";

struct CommandRow {
  std::string_view name;
  ordered_json (*answer)(const AppContext&);
};

// register_listener and remove_listener are admitted but not carried out: the shell sends the
// page no application events to listen for.
constexpr CommandRow kCommands[] = {
    {"bundle_type", [](const AppContext&) { return ordered_json(kBundleType); }},
    {"identifier",
     [](const AppContext& context) { return ordered_json(context.config.identifier); }},
    {"name",
     [](const AppContext& context) {
       return ordered_json(context.config.product_name.value_or(context.package.name));
     }},
    // Every host can hold several windows; that the till opens only one is the application's
    // choice.
    {"supports_multiple_windows", [](const AppContext&) { return ordered_json(true); }},
    {"till_version", [](const AppContext&) { return ordered_json(kTillVersion); }},
    {"version",
     [](const AppContext& context) {
       return ordered_json(context.config.version ? *context.config.version
                                                  : semver_text(context.package.version));
     }},
};

}  // namespace

bool run_app_module(Invoke& call, std::string_view command) {
  for (const auto& row : kCommands) {
    if (row.name == command) {
      settle(call, row.answer(call.app->context));
      return true;
    }
  }
  return false;
}

}  // namespace shell
