/*
 * Keeps a registry of event listeners under one mutex and turns one listener and a payload into a
 * script that runs the page's callback. Each listener is tagged with the web view that registered
 * it, so listen can cap each web view separately and listeners_of can narrow delivery to one web
 * view. listeners_of hands out copies, so a caller can deliver the event after the lock is
 * released.
 */
#include "shell/modules/event_bus.h"

#include <algorithm>
#include <utility>

namespace shell {

common::Result<std::uint64_t, std::string> EventBus::listen(std::string event, std::string webview,
                                                            std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  // Counting under the same lock as the push stops two concurrent calls at 1023 listeners from
  // both passing the cap.
  const auto held = std::count_if(listeners_.begin(), listeners_.end(),
                                  [&](const EventListener& l) { return l.webview == webview; });
  if (static_cast<std::size_t>(held) >= kMaxListenersPerWebview) {
    return common::fail("webview `" + webview + "` holds " +
                        std::to_string(kMaxListenersPerWebview) + " listeners already");
  }
  // Ids count up from 1, and a refused listen takes no id.
  const std::uint64_t id = next_id_++;
  listeners_.push_back(EventListener{id, std::move(event), std::move(webview), handler});
  return id;
}

bool EventBus::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Both the id and the event name must match, so an id given with another event's name removes
  // nothing and gives false.
  const auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const EventListener& l) {
    return l.id == id && l.event == event;
  });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

std::vector<EventListener> EventBus::listeners_of(std::string_view event,
                                                  std::optional<std::string_view> target) const {
  std::lock_guard lock(mutex_);
  // Copies, so a listener removed after this returns may still get the event being delivered.
  std::vector<EventListener> reached;
  for (const EventListener& listener : listeners_) {
    if (listener.event == event && (!target || listener.webview == *target)) {
      reached.push_back(listener);
    }
  }
  return reached;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // The test runs byte by byte, so any non-ASCII byte fails it.
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::string event_delivery_script(const EventListener& listener, const nlohmann::json& payload) {
  nlohmann::ordered_json event = nlohmann::ordered_json::object();
  event["event"] = listener.event;
  event["id"] = listener.id;
  event["payload"] = payload;
  constexpr bool kAsciiOnly = true;
  const std::string text =
      event.dump(-1, ' ', kAsciiOnly, nlohmann::ordered_json::error_handler_t::replace);
  // For example, handler 7, id 3 and event "save" give
  // runCallback(7,{"event":"save","id":3,"payload":…}), with the keys in insertion order because
  // the JSON is ordered.
  return "window.__TILL__.core.runCallback(" + std::to_string(listener.handler) + "," + text + ");";
}

}  // namespace shell
