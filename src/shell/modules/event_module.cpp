// The event module: events that pages emit to the listeners of the shell's pages, in the same
// web view or in another.

#include "shell/modules/event_bus.h"
#include "shell/modules/module_support.h"

namespace shell {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kEventKey = "event";

common::Result<std::string, std::string> event_name_arg(const Invoke& call) {
  auto event = string_arg(call, kEventKey);
  if (!event) return common::pass_error(event);
  if (!is_valid_event_name(event.value())) {
    return common::fail("invalid args `event` for command `" + call.command +
                        "`: an event name holds only letters, digits, `-`, `/`, `:` and `_`");
  }
  return std::move(event).value();
}

// Hands the event to every listener reached; a listener whose web view has gone is skipped.
ModuleAnswer deliver(const Invoke& call, std::optional<std::string_view> target) {
  auto event = event_name_arg(call);
  if (!event) return common::pass_error(event);
  auto payload = any_arg(call, "payload");
  if (!payload) return common::pass_error(payload);
  const AppHandle app = take_app(call);
  for (const EventListener& listener : app.events().listeners_of(event.value(), target)) {
    if (auto window = app.get_window(listener.webview)) {
      (void)window->evaluate_script(event_delivery_script(listener, payload.value()));
    }
  }
  return ordered_json(nullptr);
}

void emit(Invoke& call) {
  settle(call, deliver(call, std::nullopt));
}

// Each window of our hosts holds one web view under the window's label.
void emit_to(Invoke& call) {
  auto target = string_arg(call, "target");
  if (!target) return settle(call, common::pass_error(target));
  if (!take_app(call).get_window(target.value())) {
    return settle(call, common::fail("webview `" + target.value() + "` not found"));
  }
  settle(call, deliver(call, target.value()));
}

void listen(Invoke& call) {
  settle(call, listen_for_event(call));
}

void unlisten(Invoke& call) {
  settle(call, stop_listening(call, "eventId"));
}

constexpr CommandRow kCommands[] = {
    {"emit", emit},
    {"emit_to", emit_to},
    {"listen", listen},
    {"unlisten", unlisten},
};

}  // namespace

ModuleAnswer listen_for_event(const Invoke& call) {
  auto event = event_name_arg(call);
  if (!event) return common::pass_error(event);
  auto handler = id_arg(call, "handler");
  if (!handler) return common::pass_error(handler);
  // The listener belongs to the calling web view, which is where its callback lives.
  auto id =
      take_app(call).events().listen(std::move(event).value(), call.webview_label, handler.value());
  if (!id) return common::pass_error(id);
  return ordered_json(id.value());
}

ModuleAnswer stop_listening(const Invoke& call, std::string_view id_key) {
  auto event = event_name_arg(call);
  if (!event) return common::pass_error(event);
  auto id = id_arg(call, id_key);
  if (!id) return common::pass_error(id);
  (void)take_app(call).events().unlisten(event.value(), id.value());
  return ordered_json(nullptr);
}

std::span<const CommandRow> event_module() {
  return kCommands;
}

}  // namespace shell
