// The web-view host on GTK 4 and WebKitGTK 6.0: the only code that includes their headers. This
// file wires the host's objects together; each lives in a file of its own: the loop, the local
// scheme, the window, the web view and the transport of page messages.

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "shell/app_shared.h"
#include "shell/backend.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/loop.h"
#include "shell/gtk/scheme.h"
#include "shell/gtk/transport.h"
#include "shell/gtk/webview.h"
#include "shell/gtk/window.h"
#include "shell/media_access.h"
#include "shell/origin.h"

namespace shell {
namespace gtk {

namespace {

// What one open window is made of, dropped in the reverse order: first the transport, which
// listens on the web view.
struct OpenWindow {
  std::unique_ptr<WebView> web_view;
  std::unique_ptr<ToplevelWindow> window;
  std::unique_ptr<Transport> transport;
};

}  // namespace

class GtkBackend final : public Backend {
 public:
  common::Result<void> init(AppShared& app) override {
    app_ = &app;
    auto loop = Loop::create();
    if (!loop) return common::pass_error(std::move(loop));
    loop_.emplace(std::move(*loop));
    scheme_ = std::make_unique<LocalScheme>(kLocalScheme, app.context.assets.get());
    return {};
  }

  common::Result<void> create_window(const WindowConfig& config) override {
    if (windows_.count(config.label)) {
      return common::fail("a window labelled '" + config.label + "' already exists");
    }
    if (!session_) session_ = make_network_session();
    std::vector<std::string> scripts = app_->router->page_api_scripts();
    scripts.insert(scripts.end(), config.main_frame_scripts.begin(),
                   config.main_frame_scripts.end());
    auto web_view = WebView::create(
        session_.get(), scripts,
        [authority = app_->context.authority, label = config.label](
            std::string_view shown, std::optional<std::string_view> census,
            const PageFrames& frames) {
          return authority && grants_media(authority->capabilities, label, shown, census, frames);
        });
    if (!web_view) return common::pass_error(std::move(web_view));

    auto open = std::make_unique<OpenWindow>();
    open->web_view = std::move(*web_view);
    open->transport =
        std::make_unique<Transport>(*app_->router, *loop_, *open->web_view, config.label);
    open->window = std::make_unique<ToplevelWindow>(
        config, open->web_view->widget(), [this, label = config.label] { on_closed(label); });
    open->web_view->load(config.url);
    open->window->present();
    windows_.emplace(config.label, std::move(open));
    return {};
  }

  [[noreturn]] void run(std::function<void()> on_ready) override {
    post_to_main(std::move(on_ready));
    loop_->run();
    exit_process(0);
  }

  void post_to_main(std::function<void()> fn) override { loop_->post(std::move(fn)); }

  [[noreturn]] void exit_process(int code) override {
    std::fflush(nullptr);
    // The web processes watch their connection to us and end with it; nothing else to undo.
    _exit(code);
  }

  bool on_main_thread() const override { return loop_->on_main_thread(); }

  common::Result<void> open_devtools(std::string_view label) override {
    auto* open = find(label);
    if (!open) return common::fail("no such window");
    open->web_view->open_devtools();
    return {};
  }

  common::Result<void> toggle_devtools(std::string_view label) override {
    auto* open = find(label);
    if (!open) return common::fail("no such window");
    open->web_view->toggle_devtools();
    return {};
  }

  common::Result<void> evaluate_script(std::string_view label, std::string script) override {
    auto* open = find(label);
    if (!open) return common::fail("no such window");
    open->web_view->evaluate(script);
    return {};
  }

  common::Result<void> toggle_maximize(std::string_view label) override {
    auto* open = find(label);
    if (!open) return common::fail("no such window");
    open->window->toggle_maximize();
    return {};
  }

  std::optional<WindowState> window_state(std::string_view label) override {
    auto* open = find(label);
    if (!open) return std::nullopt;
    return open->window->state(open->web_view->widget());
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, open] : windows_) labels.push_back(label);
    return labels;
  }

 private:
  OpenWindow* find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  // The window is destroyed (a window manager's close, Alt+F4): from now on the shell knows no
  // window of that label. Its objects go once the destruction is over, and with the last
  // window the application ends, as it does when the user closes a desktop program.
  void on_closed(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    std::shared_ptr<OpenWindow> closed(std::move(it->second));
    windows_.erase(it);
    post_to_main([closed] {});
    if (windows_.empty()) loop_->quit();
  }

  AppShared* app_ = nullptr;
  std::optional<Loop> loop_;
  std::unique_ptr<LocalScheme> scheme_;
  GObjectPtr<WebKitNetworkSession> session_;
  std::map<std::string, std::unique_ptr<OpenWindow>, std::less<>> windows_;
};

}  // namespace gtk

std::unique_ptr<Backend> create_backend() {
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace shell
