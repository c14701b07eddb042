#pragma once
// The engine-neutral application shell: its builder and the application it builds.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/app_handle.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/ipc.h"
#include "shell/page_call.h"
#include "shell/runtime/runtime.h"

namespace shell {

class App;

using SetupHook = std::function<common::Result<void>(App&)>;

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
