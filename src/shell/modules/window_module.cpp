// The window module: queries of a window's state, and the maximize toggle of a title bar.

#include <optional>

#include "shell/modules/module_support.h"

namespace shell {

namespace {

using nlohmann::ordered_json;

// The noun names the label in not-found texts, for example "window `x` not found".
constexpr std::string_view kNoun = "window";

// Keys come out in this order because the JSON is ordered.
ordered_json monitor_json(const Monitor& monitor) {
  ordered_json out = ordered_json::object();
  out["name"] = monitor.name;
  out["position"] = position_json(monitor.position);
  out["size"] = size_json(monitor.size);
  out["scaleFactor"] = monitor.scale_factor;
  return out;
}

// The host may not know a current or primary monitor; the page then gets null, not an error.
ordered_json monitor_or_null(const std::optional<Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : ordered_json(nullptr);
}

// Any JSON number, integer or floating, is accepted and read as a double. A missing key and a
// non-number get different texts after the shared "invalid args" prefix.
common::Result<double, std::string> number_arg(const Invoke& call, std::string_view key) {
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + call.command + "`: ";
  const nlohmann::json& args = call.args.json;
  // Arguments that are not an object count as having no key, so null or an array gets the
  // missing-key text.
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end()) {
    return common::fail(prefix + "command " + call.command + " missing required key " +
                        std::string(key));
  }
  if (!it->is_number()) return common::fail(prefix + "expected a number");
  return it->get<double>();
}

// Edges as a half-open range, so a point on the seam of two monitors belongs to one of them.
// Doubles, so that no sum of page-given numbers can overflow.
bool holds(const Monitor& monitor, double x, double y) {
  // A monitor at (1920, 0), 1920 wide, holds x from 1920 up to but not including 3840, so x = 1920
  // belongs to it and not to a monitor at (0, 0) of the same width.
  const double left = monitor.position.x, top = monitor.position.y;
  return x >= left && x < left + monitor.size.width && y >= top && y < top + monitor.size.height;
}

ModuleAnswer monitor_from_point(const Invoke& call, const Window&, const WindowState& state) {
  auto x = number_arg(call, "x");
  if (!x) return common::pass_error(x);
  auto y = number_arg(call, "y");
  if (!y) return common::pass_error(y);
  // The first monitor in state order that holds the point wins; a point on no monitor answers
  // null.
  for (const auto& monitor : state.monitors) {
    if (holds(monitor, x.value(), y.value())) return monitor_json(monitor);
  }
  return ordered_json(nullptr);
}

ModuleAnswer toggle_maximize(const Invoke&, const Window& window, const WindowState& state) {
  // As a double click on a title bar does: a window that may not be resized keeps its size.
  if (state.resizable) {
    if (auto toggled = window.toggle_maximize(); !toggled) {
      return common::pass_error(toggled);
    }
  }
  return ordered_json(nullptr);
}

// A command answered from the target window's state.
template <ModuleAnswer (*Answer)(const Invoke&, const Window&, const WindowState&)>
void about_window(Invoke& call) {
  // The lambda captures call so Answer can read arguments, as monitor_from_point does.
  // about_target resolves the window and its state first, so a missing window fails before any
  // argument is read.
  settle(call, about_target(call, kNoun, [&](const Window& window, const WindowState& state) {
           return Answer(call, window, state);
         }));
}

// Each instance reads one bool member of the state through a pointer-to-member, which gives each
// "is_" command a single table row.
template <bool WindowState::*Flag>
void flag(Invoke& call) {
  settle(call, about_target(call, kNoun, [](const Window&, const WindowState& state) {
           return ModuleAnswer(ordered_json(state.*Flag));
         }));
}

// A mobile notion (an Android activity, an iOS scene); a desktop window has none.
ModuleAnswer none(const Invoke&, const Window&, const WindowState&) {
  // Answers both activity_name and scene_identifier.
  return ordered_json(nullptr);
}
ModuleAnswer available_monitors(const Invoke&, const Window&, const WindowState& state) {
  ordered_json out = ordered_json::array();
  // The array keeps the order of the state's monitors and is empty when there are none.
  for (const auto& monitor : state.monitors) out.push_back(monitor_json(monitor));
  return out;
}
ModuleAnswer current_monitor(const Invoke&, const Window&, const WindowState& state) {
  return monitor_or_null(state.current_monitor);
}
ModuleAnswer cursor_position(const Invoke&, const Window&, const WindowState& state) {
  // GTK 4 tells the pointer's place only over a surface of ours, so a host may not know it.
  if (!state.cursor_position) return common::fail("the host cannot tell the cursor position");
  return position_json(*state.cursor_position);
}
ModuleAnswer inner_position(const Invoke&, const Window&, const WindowState& state) {
  return position_json(state.inner_position);
}
ModuleAnswer inner_size(const Invoke&, const Window&, const WindowState& state) {
  return size_json(state.inner_size);
}
ModuleAnswer outer_position(const Invoke&, const Window&, const WindowState& state) {
  return position_json(state.outer_position);
}
ModuleAnswer outer_size(const Invoke&, const Window&, const WindowState& state) {
  return size_json(state.outer_size);
}
ModuleAnswer primary_monitor(const Invoke&, const Window&, const WindowState& state) {
  return monitor_or_null(state.primary_monitor);
}
ModuleAnswer scale_factor(const Invoke&, const Window&, const WindowState& state) {
  return ordered_json(state.scale_factor);
}
ModuleAnswer theme(const Invoke&, const Window&, const WindowState& state) {
  return ordered_json(state.theme);
}
ModuleAnswer title(const Invoke&, const Window&, const WindowState& state) {
  return ordered_json(state.title);
}

// Does not go through about_target, so a "label" argument is ignored and no not-found answer can
// occur.
void get_all_windows(Invoke& call) {
  ordered_json labels = ordered_json::array();
  for (auto& label : take_app(call).window_labels()) labels.push_back(std::move(label));
  settle(call, labels);
}

// Every row except get_all_windows works on a target window, chosen by the optional "label"
// argument or else the calling web view.
constexpr CommandRow kCommands[] = {
    {"activity_name", about_window<none>},
    {"available_monitors", about_window<available_monitors>},
    {"current_monitor", about_window<current_monitor>},
    {"cursor_position", about_window<cursor_position>},
    {"get_all_windows", get_all_windows},
    {"inner_position", about_window<inner_position>},
    {"inner_size", about_window<inner_size>},
    {"internal_toggle_maximize", about_window<toggle_maximize>},
    {"is_always_on_top", flag<&WindowState::always_on_top>},
    {"is_closable", flag<&WindowState::closable>},
    {"is_decorated", flag<&WindowState::decorated>},
    {"is_enabled", flag<&WindowState::enabled>},
    {"is_focused", flag<&WindowState::focused>},
    {"is_fullscreen", flag<&WindowState::fullscreen>},
    {"is_maximizable", flag<&WindowState::maximizable>},
    {"is_maximized", flag<&WindowState::maximized>},
    {"is_minimizable", flag<&WindowState::minimizable>},
    {"is_minimized", flag<&WindowState::minimized>},
    {"is_resizable", flag<&WindowState::resizable>},
    {"is_visible", flag<&WindowState::visible>},
    {"monitor_from_point", about_window<monitor_from_point>},
    {"outer_position", about_window<outer_position>},
    {"outer_size", about_window<outer_size>},
    {"primary_monitor", about_window<primary_monitor>},
    {"scale_factor", about_window<scale_factor>},
    {"scene_identifier", about_window<none>},
    {"theme", about_window<theme>},
    {"title", about_window<title>},
};

}  // namespace

std::span<const CommandRow> window_module() {
  return kCommands;
}

}  // namespace shell
