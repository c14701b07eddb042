/*
 * Dispatches a page call to a built-in module by name and gives handlers argument readers that
 * reject with plain strings. The readers validate through object_args first, so bytes payloads and
 * non-object arguments share one rejection text, and settle turns a handler's result into the
 * call's one answer. Modules the platform does not offer are rejected by name.
 */
#include "shell/modules/modules.h"

#include "shell/modules/module_support.h"

namespace shell {

namespace {

constexpr std::string_view kLabelKey = "label";

// Modules that a till has no use for on this platform (it shows one page in one window, with
// no menus, no tray icon and no images to hand about). The capability table admits their
// commands, so they get a plain answer rather than a "not found" that reads like a fault.
constexpr std::string_view kNotOffered[] = {"image", "menu", "tray"};

struct ModuleRow {
  std::string_view name;
  // Returns the module's command table, which run_command searches by command name.
  std::span<const CommandRow> (*commands)();
};

constexpr ModuleRow kModules[] = {
    {"app", app_module},         {"event", event_module},
    {"path", path_module},       {"resources", resources_module},
    {"webview", webview_module}, {"window", window_module},
};

std::string text_of(const nlohmann::json& error) {
  // A string error is unwrapped, so its text is not quoted a second time; any other JSON value is
  // serialised.
  return error.is_string() ? error.get<std::string>() : error.dump();
}

std::string arg_prefix(const Invoke& call, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: ";
}

// The arguments as an object, or why they are none; no arguments at all read as an empty object.
common::Result<const nlohmann::json*, std::string> object_args(const Invoke& call) {
  // Static, so the pointer handed back for null arguments stays valid after this call returns.
  static const nlohmann::json kNone = nlohmann::json::object();
  const nlohmann::json& args = call.args.json;
  if (call.args.kind == Payload::Kind::Bytes || !(args.is_object() || args.is_null())) {
    return common::fail("invalid args for command `" + call.command +
                        "`: expected an object of named arguments");
  }
  return args.is_object() ? &args : &kNone;
}

common::Result<const nlohmann::json*, std::string> required_arg(const Invoke& call,
                                                                std::string_view key) {
  auto args = object_args(call);
  if (!args) return common::pass_error(args);
  // The pointer returned points into call.args and is valid only while the call lives.
  auto it = args.value()->find(key);
  if (it == args.value()->end()) {
    return common::fail(arg_prefix(call, key) + "command " + call.command +
                        " missing required key " + std::string(key));
  }
  return &*it;
}

}  // namespace

std::string not_offered_text(std::string_view module) {
  return "the " + std::string(module) + " module is not offered by this shell on this platform";
}

bool run_builtin_module(Invoke& call, std::string_view module, std::string_view command) {
  // Every module answers about the running application; a call without one has nobody to ask.
  if (!take_app(call)) return false;
  // Known modules are searched before the not-offered list, so a name in both would be run.
  for (const auto& row : kModules) {
    if (row.name == module) return run_command(row.commands(), command, call);
  }
  for (const std::string_view name : kNotOffered) {
    if (name != module) continue;
    call.responder.reject(nlohmann::json(not_offered_text(module)));
    return true;
  }
  return false;
}

common::Result<std::string, std::string> string_arg(const Invoke& call, std::string_view key) {
  // Runs first so that bytes or non-object arguments get the object wording; null arguments pass
  // here and are then reported by take_string_arg as a missing key.
  if (auto args = object_args(call); !args) return common::pass_error(args);
  auto value = take_string_arg(call, key);
  if (!value) return common::fail(text_of(value.error()));
  return std::move(value).value();
}

common::Result<std::optional<std::string>, std::string> optional_string_arg(const Invoke& call,
                                                                            std::string_view key) {
  auto args = object_args(call);
  if (!args) return common::pass_error(args);
  // Only an absent key gives an empty optional; a key present with null is rejected by string_arg
  // as "invalid type: null".
  if (!args.value()->contains(key)) return std::optional<std::string>();
  auto value = string_arg(call, key);
  if (!value) return common::pass_error(value);
  return std::optional<std::string>(std::move(value).value());
}

common::Result<std::uint64_t, std::string> id_arg(const Invoke& call, std::string_view key) {
  // 2^53 - 1 = 9007199254740991, the largest integer a JavaScript number holds exactly.
  constexpr std::uint64_t kLargestExact = (std::uint64_t{1} << 53) - 1;
  auto value = required_arg(call, key);
  if (!value) return common::pass_error(value);
  const nlohmann::json& number = *value.value();
  // Only unsigned integers pass: -1 is stored as number_integer and 1.0 as number_float, so both
  // are rejected.
  if (number.is_number_unsigned() && number.get<std::uint64_t>() <= kLargestExact) {
    return number.get<std::uint64_t>();
  }
  return common::fail(arg_prefix(call, key) + "expected a whole number from 0 to " +
                      std::to_string(kLargestExact));
}

common::Result<std::vector<std::string>, std::string> strings_arg(const Invoke& call,
                                                                  std::string_view key) {
  auto value = required_arg(call, key);
  if (!value) return common::pass_error(value);
  const nlohmann::json& list = *value.value();
  std::vector<std::string> strings;
  if (list.is_array()) {
    for (const auto& item : list) {
      // Stopping at the first non-string leaves the count short of the list, which fails the check
      // below; an empty list succeeds as no strings.
      if (!item.is_string()) break;
      strings.push_back(item.get<std::string>());
    }
    if (strings.size() == list.size()) return strings;
  }
  return common::fail(arg_prefix(call, key) + "expected a list of strings");
}

common::Result<nlohmann::json, std::string> any_arg(const Invoke& call, std::string_view key) {
  auto args = object_args(call);
  if (!args) return common::pass_error(args);
  auto it = args.value()->find(key);
  // An absent key and an explicit null both come back as null.
  return it == args.value()->end() ? nlohmann::json(nullptr) : *it;
}

void settle(const Invoke& call, const ModuleAnswer& answer) {
  if (answer) {
    // A window title is the host's text; a stray invalid byte must not stop the answer.
    call.responder.resolve_json_text(
        answer->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } else {
    // The error text is sent to the page as a JSON string.
    call.responder.reject(nlohmann::json(answer.error()));
  }
}

common::Result<Window, std::string> target_window(const Invoke& call, std::string_view noun) {
  auto args = object_args(call);
  if (!args) return common::pass_error(args);
  if (args.value()->contains(kLabelKey)) {
    // When a label is given it must be a string naming an existing window; with noun "window" and
    // label "x" the failure reads "window `x` not found".
    auto label = take_string_arg(call, kLabelKey);
    if (!label) return common::fail(text_of(label.error()));
    if (auto window = take_app(call).get_window(label.value())) return std::move(*window);
    return common::fail(std::string(noun) + " `" + label.value() + "` not found");
  }
  // Without a label the calling web view's own window is used, which fails when that web view is
  // in no window.
  auto window = take_window(call);
  if (!window) return common::fail(text_of(window.error()));
  return std::move(window).value();
}

nlohmann::ordered_json position_json(const Position& position) {
  // ordered_json keeps the keys in insertion order, so x is always written before y in the answer.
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
