// The application module: the identity of the running application and of our shell.

#include "shell/modules/module_support.h"

namespace shell {

namespace {

using nlohmann::ordered_json;

// The till runs from the folder it was built in; there is no package format (deb, rpm,
// AppImage) to report. This changes with the first package that ships it.
constexpr std::string_view kBundleType = "none";

template <ordered_json (*Answer)(const AppContext&)>
void about_app(Invoke& call) {
  settle(call, Answer(take_app(call).context()));
}

ordered_json bundle_type(const AppContext&) {
  return ordered_json(kBundleType);
}
ordered_json identifier(const AppContext& context) {
  return ordered_json(context.config.identifier);
}
ordered_json name(const AppContext& context) {
  return ordered_json(context.config.product_name.value_or(context.package.name));
}
// Every host can hold several windows; that the till opens only one is the application's choice.
ordered_json supports_multiple_windows(const AppContext&) {
  return ordered_json(true);
}
ordered_json till_version(const AppContext&) {
  return ordered_json(kTillVersion);
}
ordered_json version(const AppContext& context) {
  return ordered_json(context.config.version ? *context.config.version
                                             : semver_text(context.package.version));
}

// The application's listeners hear the events of the event module's bus, as a listener there
// does; they are numbered from the same count.
void register_listener(Invoke& call) {
  settle(call, listen_for_event(call));
}
void remove_listener(Invoke& call) {
  settle(call, stop_listening(call, "id"));
}

constexpr CommandRow kCommands[] = {
    {"bundle_type", about_app<bundle_type>},
    {"identifier", about_app<identifier>},
    {"name", about_app<name>},
    {"register_listener", register_listener},
    {"remove_listener", remove_listener},
    {"supports_multiple_windows", about_app<supports_multiple_windows>},
    {"till_version", about_app<till_version>},
    {"version", about_app<version>},
};

}  // namespace

std::span<const CommandRow> app_module() {
  return kCommands;
}

}  // namespace shell
