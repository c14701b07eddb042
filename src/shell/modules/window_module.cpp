// The window module: queries of a window's state, and the maximize toggle of a title bar.

#include <optional>

#include "shell/modules/module_support.h"

namespace shell {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kNoun = "window";

ordered_json monitor_json(const Monitor& monitor) {
  ordered_json out = ordered_json::object();
  out["name"] = monitor.name;
  out["position"] = position_json(monitor.position);
  out["size"] = size_json(monitor.size);
  out["scaleFactor"] = monitor.scale_factor;
  return out;
}

ordered_json monitor_or_null(const std::optional<Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : ordered_json(nullptr);
}

common::Result<double, std::string> number_arg(const Invoke& call, std::string_view key) {
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + call.command + "`: ";
  const nlohmann::json& args = call.args.json;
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
  const double left = monitor.position.x, top = monitor.position.y;
  return x >= left && x < left + monitor.size.width && y >= top && y < top + monitor.size.height;
}

ModuleAnswer monitor_from_point(const Invoke& call, const Window&, const WindowState& state) {
  auto x = number_arg(call, "x");
  if (!x) return common::pass_error(x);
  auto y = number_arg(call, "y");
  if (!y) return common::pass_error(y);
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

using Command = ModuleAnswer (*)(const Invoke&, const Window&, const WindowState&);

struct CommandRow {
  std::string_view name;
  Command run;
};

constexpr CommandRow kCommands[] = {
    // A mobile notion (an Android activity); a desktop window has none.
    {"activity_name",
     [](const Invoke&, const Window&, const WindowState&) -> ModuleAnswer {
       return ordered_json(nullptr);
     }},
    {"available_monitors",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       ordered_json out = ordered_json::array();
       for (const auto& monitor : state.monitors) out.push_back(monitor_json(monitor));
       return out;
     }},
    {"current_monitor",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       return monitor_or_null(state.current_monitor);
     }},
    {"cursor_position",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       // GTK 4 tells the pointer's place only over a surface of ours, so a host may not know it.
       if (!state.cursor_position) return common::fail("the host cannot tell the cursor position");
       return position_json(*state.cursor_position);
     }},
    {"inner_position",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       return position_json(state.inner_position);
     }},
    {"inner_size",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       return size_json(state.inner_size);
     }},
    {"internal_toggle_maximize", toggle_maximize},
    {"monitor_from_point", monitor_from_point},
    {"outer_position",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       return position_json(state.outer_position);
     }},
    {"outer_size",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       return size_json(state.outer_size);
     }},
    {"primary_monitor",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       return monitor_or_null(state.primary_monitor);
     }},
    {"scale_factor",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       return ordered_json(state.scale_factor);
     }},
    // A mobile notion (an iOS scene); a desktop window has none.
    {"scene_identifier",
     [](const Invoke&, const Window&, const WindowState&) -> ModuleAnswer {
       return ordered_json(nullptr);
     }},
    {"theme",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       return ordered_json(state.theme);
     }},
    {"title",
     [](const Invoke&, const Window&, const WindowState& state) -> ModuleAnswer {
       return ordered_json(state.title);
     }},
};

struct FlagRow {
  std::string_view name;
  bool WindowState::*flag;
};

constexpr FlagRow kFlags[] = {
    {"is_always_on_top", &WindowState::always_on_top},
    {"is_closable", &WindowState::closable},
    {"is_decorated", &WindowState::decorated},
    {"is_enabled", &WindowState::enabled},
    {"is_focused", &WindowState::focused},
    {"is_fullscreen", &WindowState::fullscreen},
    {"is_maximizable", &WindowState::maximizable},
    {"is_maximized", &WindowState::maximized},
    {"is_minimizable", &WindowState::minimizable},
    {"is_minimized", &WindowState::minimized},
    {"is_resizable", &WindowState::resizable},
    {"is_visible", &WindowState::visible},
};

ModuleAnswer all_windows(const Invoke& call) {
  ordered_json labels = ordered_json::array();
  for (auto& label : take_app(call).window_labels()) labels.push_back(std::move(label));
  return labels;
}

}  // namespace

bool run_window_module(Invoke& call, std::string_view command) {
  if (command == "get_all_windows") {
    settle(call, all_windows(call));
    return true;
  }
  for (const auto& row : kCommands) {
    if (row.name != command) continue;
    settle(call, about_target(call, kNoun, [&](const Window& window, const WindowState& state) {
             return row.run(call, window, state);
           }));
    return true;
  }
  for (const auto& row : kFlags) {
    if (row.name != command) continue;
    settle(call,
           about_target(call, kNoun, [&](const Window&, const WindowState& state) -> ModuleAnswer {
             return ordered_json(state.*row.flag);
           }));
    return true;
  }
  return false;
}

}  // namespace shell
