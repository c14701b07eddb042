// The web-view module: where the web views are, and the developer tools of one.

#include "shell/modules/module_support.h"

namespace shell {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kNoun = "webview";

ModuleAnswer all_webviews(const Invoke& call) {
  ordered_json webviews = ordered_json::array();
  for (const auto& label : take_app(call).window_labels()) {
    ordered_json webview = ordered_json::object();
    webview["label"] = label;
    webview["windowLabel"] = label;
    webviews.push_back(std::move(webview));
  }
  return webviews;
}

ModuleAnswer toggle_devtools(const Invoke& call) {
  auto window = target_window(call, kNoun);
  if (!window) return common::pass_error(window);
  if (auto toggled = window->toggle_devtools(); !toggled) {
    return common::pass_error(toggled);
  }
  return ordered_json(nullptr);
}

void get_all_webviews(Invoke& call) {
  settle(call, all_webviews(call));
}

// The web view fills its window's content area, so it stands where the window's inside does.
void webview_position(Invoke& call) {
  settle(call, about_target(call, kNoun, [](const Window&, const WindowState& state) {
           return ModuleAnswer(position_json(state.inner_position));
         }));
}

void webview_size(Invoke& call) {
  settle(call, about_target(call, kNoun, [](const Window&, const WindowState& state) {
           return ModuleAnswer(size_json(state.inner_size));
         }));
}

void internal_toggle_devtools(Invoke& call) {
  settle(call, toggle_devtools(call));
}

constexpr CommandRow kCommands[] = {
    {"get_all_webviews", get_all_webviews},
    {"internal_toggle_devtools", internal_toggle_devtools},
    {"webview_position", webview_position},
    {"webview_size", webview_size},
};

}  // namespace

std::span<const CommandRow> webview_module() {
  return kCommands;
}

}  // namespace shell
