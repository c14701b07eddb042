#pragma once
// Handles of a running application and of its windows: what commands, plugins and the setup hook
// hold. Copies are cheap and refer to the same application.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/runtime/runtime.h"

namespace shell {

struct AppShared;
class AppHandle;
class EventBus;

// A window by its label. The handle outlives its window: once the window is gone, `state()` gives
// nothing and the actions fail.
class Window {
 public:
  // A handle of no window.
  Window() = default;
  Window(std::shared_ptr<AppShared> app, std::string label)
      : app_(std::move(app)), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  // Whether the application still holds a window of this label.
  bool exists() const;
  AppHandle app() const;
  // Carried out at once on the main thread, otherwise posted to the event loop.
  common::Result<void> open_devtools() const;
  // Main thread only.
  common::Result<void> toggle_devtools() const;
  common::Result<void> toggle_maximize() const;
  std::optional<WindowState> state() const;
  // Main thread only: runs `script` in the window's page as the page's own code.
  common::Result<void> evaluate_script(std::string script) const;

 private:
  std::shared_ptr<AppShared> app_;
  std::string label_;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppShared> app) : app_(std::move(app)) {}
  // False only for the handle of a call made up outside any application.
  explicit operator bool() const { return app_ != nullptr; }
  const AppContext& context() const;
  // The configuration folder and the local data folder, each named after the identifier;
  // nothing when the system cannot give the known folder.
  std::optional<std::string> config_dir() const;
  std::optional<std::string> local_data_dir() const;
  // Any thread: ends the application with `code` from within the event loop, or at once from
  // the calling thread when the loop does not run.
  void exit(int code) const;
  void post_to_main(std::function<void()> fn) const;
  // The process's one runtime (made on first use; throws std::system_error when it cannot be).
  AsyncRuntime& runtime() const;
  std::optional<Window> get_window(std::string_view label) const;
  // In byte order.
  std::vector<std::string> window_labels() const;
  // The listeners that the application's pages have registered for events.
  EventBus& events() const;

 private:
  std::shared_ptr<AppShared> app_;
};

}  // namespace shell
