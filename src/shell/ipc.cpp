/*
 * Shared by command handlers: Responder gives one answer per call across all its copies and
 * threads, and the take_ helpers pull the app, the calling window or a string argument out of an
 * Invoke, failing with a JSON string in the shell's rejection wording.
 */
#include "shell/ipc.h"

#include <atomic>

namespace shell {

namespace {

constexpr std::string_view kNotInAWindow = "the calling web view is not attached to a window";

std::string arg_prefix(std::string_view key, std::string_view command) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ");
  return text;
}

// How a value that is not a string is named in the rejection.
std::string kind_found(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      // For example the value 3 is named "integer `3`".
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "unknown";
  }
}

// A text that is not UTF-8 (a window title, a name given in a call) reaches the page with U+FFFD
// in place of its bad bytes rather than stopping the answer with an exception.
std::string json_text(const nlohmann::json& value) {
  // Compact output (indent -1) with ensure_ascii off, so non-ASCII text stays as UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void Responder::send(bool ok, std::string json_text) const {
  // exchange marks the call answered before the sink runs, so among racing copies only the first
  // gets through. A default-constructed Responder has no state and drops every answer.
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(ok, std::move(json_text));
}

void Responder::resolve(const nlohmann::json& value) const {
  send(true, json_text(value));
}
void Responder::reject(const nlohmann::json& value) const {
  send(false, json_text(value));
}
void Responder::resolve_json_text(std::string json_text) const {
  send(true, std::move(json_text));
}

common::Result<std::string, nlohmann::json> take_string_arg(const Invoke& call,
                                                            std::string_view key) {
  // Bytes payloads carry no named keys, so they are rejected before the JSON is looked at.
  if (call.args.kind == Payload::Kind::Bytes) {
    return common::fail(nlohmann::json(arg_prefix(key, call.command) + "command " + call.command +
                                       " expected a value for key " + std::string(key) +
                                       " but the IPC call used a bytes payload"));
  }
  const nlohmann::json& args = call.args.json;
  auto it = args.is_object() ? args.find(key) : args.end();
  // Arguments that are not an object at all get the same missing-key text as an absent key.
  if (!args.is_object() || it == args.end()) {
    return common::fail(nlohmann::json(arg_prefix(key, call.command) + "command " + call.command +
                                       " missing required key " + std::string(key)));
  }
  if (!it->is_string()) {
    // For key "label", command "x" and value 5, this gives "invalid args `label` for command `x`:
    // invalid type: integer `5`, expected a string".
    return common::fail(nlohmann::json(arg_prefix(key, call.command) +
                                       "invalid type: " + kind_found(*it) + ", expected a string"));
  }
  return it->get<std::string>();
}

AppHandle take_app(const Invoke& call) {
  return call.window.app();
}

common::Result<Window, nlohmann::json> take_window(const Invoke& call) {
  // A web view that is in no window has no window to hand out, so the call is rejected with
  // kNotInAWindow.
  if (call.window.exists()) return call.window;
  return common::fail(nlohmann::json(kNotInAWindow));
}

}  // namespace shell
