#pragma once
// The listeners that pages have registered with the event module (and the application module's
// listener registration), and which of them an emitted event reaches. Any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace shell {

struct EventListener {
  std::uint64_t id = 0;       // the bus's own number, what unlisten names
  std::string event;          // the event's name
  std::string webview;        // the label of the web view whose page listens
  std::uint64_t handler = 0;  // the page's number for its callback
};

class EventBus {
 public:
  // A page that listens in a loop must not grow the shell without bound.
  static constexpr std::size_t kMaxListenersPerWebview = 1024;

  common::Result<std::uint64_t, std::string> listen(std::string event, std::string webview,
                                                    std::uint64_t handler);
  // False when no listener of `event` has that id.
  bool unlisten(std::string_view event, std::uint64_t id);
  // The listeners of `event`, in the order they were registered; only those of the web view
  // labelled `target` when one is given.
  std::vector<EventListener> listeners_of(std::string_view event,
                                          std::optional<std::string_view> target) const;

 private:
  mutable std::mutex mutex_;
  std::vector<EventListener> listeners_;
  std::uint64_t next_id_ = 1;
};

// Event names are what the page-side API accepts: not empty; letters, digits, "-", "/", ":"
// and "_" only.
bool is_valid_event_name(std::string_view name);

// The script that hands one event to a listener's callback in its page. Every text in it is a
// JSON literal written with ASCII only, so no payload can end the call early.
std::string event_delivery_script(const EventListener& listener, const nlohmann::json& payload);

}  // namespace shell
