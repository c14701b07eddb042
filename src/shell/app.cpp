/*
 * Implements the handles over one shared application state: `Window` and `AppHandle` forward to
 * the backend by label, and `WindowBuilder` fills a `WindowConfig` for the backend to create.
 * `Builder` assembles the shared state, the page-call router and the plugin setups. `App::run`
 * hands the thread to the backend loop and runs the setup hook from its ready callback. Every
 * handle holds the same shared pointer, so the state lives as long as any handle does.
 */
#include "shell/app.h"

#include <cstdio>
#include <thread>

#include "platform/fs.h"
#include "platform/known_folders.h"
#include "shell/app_shared.h"

namespace shell {

namespace {

// Failure text for actions on a handle that has no application.
constexpr const char* kNoWindow = "no such window";

// When the system gives no known folder the result is empty; otherwise it is that folder joined
// with the identifier.
std::optional<std::string> app_folder(std::optional<std::string> base, const std::string& id) {
  if (!base) return std::nullopt;
  return platform::path_join(*base, id);
}

}  // namespace

// ---- Window ---------------------------------------------------------------------------------

bool Window::exists() const {
  // A default handle or an empty label is never a window. Otherwise the backend's current labels
  // are scanned, so a closed window reads false.
  if (!app_ || label_.empty()) return false;
  for (const auto& existing : app_->backend->window_labels()) {
    if (existing == label_) return true;
  }
  return false;
}

AppHandle Window::app() const {
  return AppHandle(app_);
}

common::Result<void> Window::open_devtools() const {
  if (!app_) return common::fail(kNoWindow);
  Backend& backend = *app_->backend;
  if (backend.on_main_thread()) return backend.open_devtools(label_);
  // The posted task copies the shared state and label so both outlive this call. Its result is
  // dropped, so the caller sees success.
  backend.post_to_main([app = app_, label = label_] { (void)app->backend->open_devtools(label); });
  return {};
}

common::Result<void> Window::toggle_devtools() const {
  if (!app_) return common::fail(kNoWindow);
  // Unlike `open_devtools`, this is not posted; the caller must already be on the main thread.
  return app_->backend->toggle_devtools(label_);
}

common::Result<void> Window::toggle_maximize() const {
  if (!app_) return common::fail(kNoWindow);
  return app_->backend->toggle_maximize(label_);
}

common::Result<void> Window::evaluate_script(std::string script) const {
  if (!app_) return common::fail("no such window");
  return app_->backend->evaluate_script(label_, std::move(script));
}

std::optional<WindowState> Window::state() const {
  if (!app_) return std::nullopt;
  return app_->backend->window_state(label_);
}

// ---- AppHandle ------------------------------------------------------------------------------

const AppContext& AppHandle::context() const {
  return app_->context;
}

std::optional<std::string> AppHandle::config_dir() const {
  return app_folder(platform::roaming_app_data_folder(), app_->context.config.identifier);
}

std::optional<std::string> AppHandle::local_data_dir() const {
  return app_folder(platform::local_app_data_folder(), app_->context.config.identifier);
}

void AppHandle::exit(int code) const {
  // Before the loop runs, no posted task would ever be carried out, so the process ends here on
  // the calling thread. Since `exit_process` does not return, the post below is reached only once
  // the loop runs.
  if (!app_->loop_running) app_->backend->exit_process(code);
  app_->backend->post_to_main([app = app_, code] { app->backend->exit_process(code); });
}

void AppHandle::post_to_main(std::function<void()> fn) const {
  app_->backend->post_to_main(std::move(fn));
}

AsyncRuntime& AppHandle::runtime() const {
  // Does not depend on this application; every handle gets the same process-wide runtime.
  return AsyncRuntime::shared();
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  for (auto& existing : app_->backend->window_labels()) {
    // `window_labels` returns its own vector, so moving the matching label out of it is harmless.
    if (existing == label) return Window(app_, std::move(existing));
  }
  return std::nullopt;
}

EventBus& AppHandle::events() const {
  return app_->events;
}

std::vector<std::string> AppHandle::window_labels() const {
  return app_->backend->window_labels();
}

// ---- WindowBuilder --------------------------------------------------------------------------

WindowBuilder::WindowBuilder(App& app, std::string label, std::string external_url) : app_(app) {
  config_.label = std::move(label);
  config_.url = std::move(external_url);
}
WindowBuilder& WindowBuilder::title(std::string title) {
  config_.title = std::move(title);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  config_.width = width;
  config_.height = height;
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  config_.min_width = width;
  config_.min_height = height;
  return *this;
}
WindowBuilder& WindowBuilder::fullscreen(bool on) {
  config_.fullscreen = on;
  return *this;
}
WindowBuilder& WindowBuilder::decorations(bool on) {
  config_.decorations = on;
  return *this;
}
WindowBuilder& WindowBuilder::initialization_script_for_main_only(std::string script) {
  // Appends rather than replaces, so repeated calls keep every script.
  config_.main_frame_scripts.push_back(std::move(script));
  return *this;
}
common::Result<Window> WindowBuilder::build() {
  auto& shared = app_.shared();
  if (auto made = shared->backend->create_window(config_); !made) {
    // On a backend failure the error is passed on and no window handle is made.
    return common::pass_error(std::move(made));
  }
  return Window(shared, config_.label);
}

// ---- App ------------------------------------------------------------------------------------

void App::run() {
  auto shared = app_;
  // Set before the loop starts, so an exit asked for from the setup hook is posted to the loop
  // rather than run at once.
  shared->loop_running = true;
  shared->backend->run([shared] {
    // The configuration lists no windows, so there are none to create before the hook.
    if (!shared->setup) return;
    App app(shared);
    if (auto done = shared->setup(app); !done) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      // Flushed so the message is written out before the process ends with code 101.
      std::fflush(stderr);
      shared->backend->exit_process(101);
    }
  });
  // Reached only if the backend's loop returned.
  std::abort();  // the host's loop does not come back
}

// ---- Builder --------------------------------------------------------------------------------

Builder& Builder::plugin(Plugin plugin) {
  // Plugins are kept in the order added, and their setups later run in the router's order.
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  // A later call replaces the earlier handler; `setup` behaves the same way.
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

common::Result<App> Builder::build(AppContext context) {
  return build(std::move(context), create_backend());
}

common::Result<App> Builder::build(AppContext context, std::unique_ptr<Backend> backend) {
  // The context and backend go in first because the router is built from the shared state and the
  // context's authority and page scripts. Building moves the plugins, handler and hook out of this
  // builder, leaving it empty.
  auto shared = std::make_shared<AppShared>();
  shared->context = std::move(context);
  shared->backend = std::move(backend);
  shared->router.emplace(shared, shared->context.authority, shared->context.page_scripts,
                         std::move(plugins_), std::move(handler_));
  shared->setup = std::move(setup_);
  // If the host fails to start, no plugin setup runs and the shared state is released.
  if (auto ready = shared->backend->init(*shared); !ready) {
    return common::pass_error(std::move(ready));
  }
  AppHandle handle(shared);
  // Plugin setups run only after the host is ready, each with a handle. The application's own
  // setup hook waits for `App::run`.
  for (const auto& plugin : shared->router->plugins()) {
    if (plugin.setup) plugin.setup(handle);
  }
  return App(shared);
}

}  // namespace shell
