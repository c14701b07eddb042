#include "shell/modules/modules.h"

#include "shell/modules/module_support.h"

namespace shell {

namespace {

constexpr std::string_view kLabelKey = "label";

struct ModuleRow {
  std::string_view name;
  bool (*run)(Invoke&, std::string_view);
};

// The event, image, menu, path, resources and tray modules are admitted by the capability table
// but have no place on a till: it shows one page in one window and has no menus, tray, images or
// shell events. Their calls come back to the caller untaken, which answers them "not found".
constexpr ModuleRow kModules[] = {
    {"app", run_app_module},
    {"webview", run_webview_module},
    {"window", run_window_module},
};

std::string text_of(const nlohmann::json& error) {
  return error.is_string() ? error.get<std::string>() : error.dump();
}

}  // namespace

bool run_builtin_module(Invoke& call, std::string_view module, std::string_view command) {
  // Every module answers about the running application; a call without one has nobody to ask.
  if (!take_app(call)) return false;
  for (const auto& row : kModules) {
    if (row.name == module) return row.run(call, command);
  }
  return false;
}

void settle(const Invoke& call, const ModuleAnswer& answer) {
  if (answer) {
    // A window title is the host's text; a stray invalid byte must not stop the answer.
    call.responder.resolve_json_text(
        answer->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } else {
    call.responder.reject(nlohmann::json(answer.error()));
  }
}

common::Result<Window, std::string> target_window(const Invoke& call, std::string_view noun) {
  const nlohmann::json& args = call.args.json;
  if (call.args.kind == Payload::Kind::Bytes || !(args.is_object() || args.is_null())) {
    return common::fail("invalid args for command `" + call.command +
                        "`: expected an object of named arguments");
  }
  if (args.is_object() && args.contains(kLabelKey)) {
    auto label = take_string_arg(call, kLabelKey);
    if (!label) return common::fail(text_of(label.error()));
    if (auto window = take_app(call).get_window(label.value())) return std::move(*window);
    return common::fail(std::string(noun) + " `" + label.value() + "` not found");
  }
  auto window = take_window(call);
  if (!window) return common::fail(text_of(window.error()));
  return std::move(window).value();
}

nlohmann::ordered_json position_json(const Position& position) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["x"] = position.x;
  out["y"] = position.y;
  return out;
}

nlohmann::ordered_json size_json(const Size& size) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["width"] = size.width;
  out["height"] = size.height;
  return out;
}

}  // namespace shell
