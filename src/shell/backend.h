#pragma once
// What a web-view host gives the engine-neutral shell. One implementation per engine, chosen by
// which object set a program links (the GTK host, or the headless host of the tests).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/context.h"

namespace shell {

struct AppShared;

struct WindowConfig {
  std::string label;
  std::string url;  // external address the window's web view opens
  std::string title;
  double width = 800, height = 600;  // logical pixels
  std::optional<double> min_width, min_height;
  bool fullscreen = false;
  bool decorations = true;
  std::vector<std::string> main_frame_scripts;  // run at document start, top-level frame only
};

struct Position {
  int x = 0, y = 0;
};
struct Size {
  int width = 0, height = 0;
};
struct Monitor {
  std::string name;
  Position position;  // physical pixels
  Size size;          // physical pixels
  double scale_factor = 1;
};

// A window's state as the window module's queries report it. Sizes are physical pixels.
struct WindowState {
  std::string title;
  double scale_factor = 1;
  Position inner_position, outer_position;
  Size inner_size, outer_size;
  bool fullscreen = false, minimized = false, maximized = false, focused = false;
  bool decorated = true, resizable = true, maximizable = true, minimizable = true;
  bool closable = true, visible = true, enabled = true, always_on_top = false;
  std::string theme = "light";
  std::optional<Monitor> current_monitor;
  std::optional<Monitor> primary_monitor;
  std::vector<Monitor> monitors;
  std::optional<Position> cursor_position;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Called once while the application is built; fails when the host cannot start (no display).
  virtual common::Result<void> init(AppShared& app) = 0;
  // Main thread only.
  virtual common::Result<void> create_window(const WindowConfig& config) = 0;
  // Runs the event loop; `on_ready` is called once, on the main thread, as its first event.
  [[noreturn]] virtual void run(std::function<void()> on_ready) = 0;
  // Any thread: `fn` runs on the main thread, in the event loop.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Main thread: ends the loop and the process with `code`.
  [[noreturn]] virtual void exit_process(int code) = 0;
  virtual bool on_main_thread() const = 0;

  virtual common::Result<void> open_devtools(std::string_view label) = 0;
  virtual common::Result<void> toggle_devtools(std::string_view label) = 0;
  virtual common::Result<void> toggle_maximize(std::string_view label) = 0;
  // Main thread: runs `script` in the top-level document of the window's web view, as that
  // document's own code; its value and its failures are dropped.
  virtual common::Result<void> evaluate_script(std::string_view label, std::string script) = 0;
  virtual std::optional<WindowState> window_state(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
};

// Defined by the host a program links.
std::unique_ptr<Backend> create_backend();

}  // namespace shell
