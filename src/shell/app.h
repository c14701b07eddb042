#pragma once
// The engine-neutral application shell: builder, application, handle and windows.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/ipc.h"
#include "shell/runtime/runtime.h"

namespace shell {

class App;
class AppHandle;

// Gives true when it took the call (answered now, or moved out to be answered later); false hands
// it back untouched and unanswered.
using CommandHandler = std::function<bool(Invoke&)>;
using SetupHook = std::function<common::Result<void>(App&)>;

// A component of the shell with commands of its own ("plugin:<name>|<command>").
struct Plugin {
  std::string name;
  std::function<void(const AppHandle&)> setup;                    // may be empty
  std::function<bool(Invoke&, std::string_view command)> handle;  // may be empty
};

class Window {
 public:
  Window(std::shared_ptr<AppShared> app, std::string label)
      : app_(std::move(app)), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  // Carried out at once on the main thread, otherwise posted to the event loop.
  common::Result<void> open_devtools() const;
  std::optional<WindowState> state() const;

 private:
  std::shared_ptr<AppShared> app_;
  std::string label_;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppShared> app) : app_(std::move(app)) {}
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
  const std::shared_ptr<AppShared>& shared() const { return app_; }

 private:
  std::shared_ptr<AppShared> app_;
};

class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, std::string external_url);
  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& fullscreen(bool on);
  WindowBuilder& decorations(bool on);
  WindowBuilder& initialization_script_for_main_only(std::string script);
  common::Result<Window> build();

 private:
  App& app_;
  WindowConfig config_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppShared> app) : app_(std::move(app)) {}
  AppHandle handle() const { return AppHandle(app_); }
  // Runs the event loop on the calling thread; calls the setup hook once when it is ready.
  [[noreturn]] void run();
  const std::shared_ptr<AppShared>& shared() const { return app_; }

 private:
  std::shared_ptr<AppShared> app_;
};

class Builder {
 public:
  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  // Fails with the host's error (for example when there is no display).
  common::Result<App> build(AppContext context);
  // Tests hand in a host of their own.
  common::Result<App> build(AppContext context, std::unique_ptr<Backend> backend);

 private:
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
  SetupHook setup_;
};

}  // namespace shell
