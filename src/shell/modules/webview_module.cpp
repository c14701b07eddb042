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

}  // namespace

bool run_webview_module(Invoke& call, std::string_view command) {
  if (command == "get_all_webviews") {
    settle(call, all_webviews(call));
  } else if (command == "webview_position") {
    // The web view fills its window's content area, so it stands where the window's inside does.
    settle(call,
           about_target(call, kNoun, [](const Window&, const WindowState& state) -> ModuleAnswer {
             return position_json(state.inner_position);
           }));
  } else if (command == "webview_size") {
    settle(call,
           about_target(call, kNoun, [](const Window&, const WindowState& state) -> ModuleAnswer {
             return size_json(state.inner_size);
           }));
  } else if (command == "internal_toggle_devtools") {
    settle(call, toggle_devtools(call));
  } else {
    return false;
  }
  return true;
}

}  // namespace shell
