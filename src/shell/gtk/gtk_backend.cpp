// The web-view host on GTK 4 and WebKitGTK 6.0: the only code that includes their headers.

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "shell/app_shared.h"
#include "shell/assets.h"
#include "shell/backend.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/origin.h"

namespace shell {
namespace gtk {

namespace {

constexpr const char* kMessageHandler = "till";
constexpr const char* kDataFolderVariable = "WEBVIEW2_USER_DATA_FOLDER";
constexpr const char* kBrowserArgsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
constexpr std::string_view kFakeMediaUiFlag = "--use-fake-ui-for-media-stream";
constexpr std::string_view kAutoplayFlag = "--autoplay-policy=no-user-gesture-required";

bool has_browser_flag(std::string_view flag) {
  const char* args = std::getenv(kBrowserArgsVariable);
  if (!args) return false;
  std::istringstream words{std::string(args)};
  for (std::string word; words >> word;) {
    if (word == flag) return true;
  }
  return false;
}

struct Posted {
  std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
  static_cast<Posted*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<Posted*>(data);
}

}  // namespace

class GtkBackend;

struct HostWindow {
  GtkBackend* backend = nullptr;
  std::string label;
  GtkWindow* window = nullptr;        // owned by GTK's toplevel list
  WebKitWebView* web_view = nullptr;  // owned by the window
  GObjectPtr<WebKitUserContentManager> content;
  OriginTracker origin;
};

class GtkBackend final : public Backend {
 public:
  common::Result<void> init(AppShared& app) override {
    app_ = &app;
    main_thread_ = std::this_thread::get_id();
    if (!gtk_init_check()) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      std::string why = "no se pudo abrir la pantalla (DISPLAY=";
      why += display ? display : "";
      why += ", WAYLAND_DISPLAY=";
      why += wayland ? wayland : "";
      why += ")";
      return common::fail(std::move(why));
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
    register_local_scheme();
    return {};
  }

  common::Result<void> create_window(const WindowConfig& config) override {
    if (windows_.count(config.label)) {
      return common::fail("a window labelled '" + config.label + "' already exists");
    }
    auto host = std::make_unique<HostWindow>();
    host->backend = this;
    host->label = config.label;
    host->content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    for (const std::string& script : app_->router->page_api_scripts()) {
      add_top_frame_script(*host, script);
    }
    for (const std::string& script : config.main_frame_scripts) add_top_frame_script(*host, script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        host->content.get(), kMessageHandler, nullptr);
    g_signal_connect(host->content.get(), "script-message-with-reply-received::till",
                     G_CALLBACK(&GtkBackend::on_script_message_with_reply), host.get());

    WebKitNetworkSession* session = network_session();
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
    GObjectPtr<WebKitWebsitePolicies> policies(
        has_browser_flag(kAutoplayFlag)
            ? webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
            : webkit_website_policies_new());
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                     "user-content-manager", host->content.get(), "settings",
                                     settings.get(), "website-policies", policies.get(), nullptr));
    if (!view) return common::fail("WebKit could not create the web view");
    host->web_view = view;
    if (has_browser_flag(kFakeMediaUiFlag)) {
      g_signal_connect(view, "permission-request", G_CALLBACK(&GtkBackend::on_permission_request),
                       nullptr);
    }

    auto* window = GTK_WINDOW(gtk_window_new());
    host->window = window;
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(config.width),
                                static_cast<int>(config.height));
    if (config.min_width && config.min_height) {
      gtk_widget_set_size_request(GTK_WIDGET(window), static_cast<int>(*config.min_width),
                                  static_cast<int>(*config.min_height));
    }
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_child(window, GTK_WIDGET(view));
    if (config.fullscreen) gtk_window_fullscreen(window);
    webkit_web_view_load_uri(view, config.url.c_str());
    gtk_window_present(window);
    windows_.emplace(config.label, std::move(host));
    return {};
  }

  [[noreturn]] void run(std::function<void()> on_ready) override {
    post_to_main(std::move(on_ready));
    g_main_loop_run(loop_);
    exit_process(0);
  }

  void post_to_main(std::function<void()> fn) override {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
  }

  [[noreturn]] void exit_process(int code) override {
    std::fflush(nullptr);
    // The web processes watch their connection to us and end with it; nothing else to undo.
    _exit(code);
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  common::Result<void> open_devtools(std::string_view label) override {
    auto* host = find(label);
    if (!host) return common::fail("no such window");
    webkit_web_inspector_show(webkit_web_view_get_inspector(host->web_view));
    return {};
  }

  common::Result<void> toggle_devtools(std::string_view label) override {
    auto* host = find(label);
    if (!host) return common::fail("no such window");
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(host->web_view);
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return {};
  }

  common::Result<void> toggle_maximize(std::string_view label) override {
    auto* host = find(label);
    if (!host) return common::fail("no such window");
    if (gtk_window_is_maximized(host->window)) {
      gtk_window_unmaximize(host->window);
    } else {
      gtk_window_maximize(host->window);
    }
    return {};
  }

  std::optional<WindowState> window_state(std::string_view label) override;

  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, host] : windows_) labels.push_back(label);
    return labels;
  }

 private:
  HostWindow* find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  static void add_top_frame_script(HostWindow& host, const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(host.content.get(), script);
    webkit_user_script_unref(script);
  }

  WebKitNetworkSession* network_session() {
    if (session_) return session_.get();
    const char* folder = std::getenv(kDataFolderVariable);
    if (folder && *folder) {
      std::string cache = std::string(folder) + "/Cache";
      session_ =
          GObjectPtr<WebKitNetworkSession>(webkit_network_session_new(folder, cache.c_str()));
    } else {
      session_ = GObjectPtr<WebKitNetworkSession>(
          WEBKIT_NETWORK_SESSION(g_object_ref(webkit_network_session_get_default())));
    }
    return session_.get();
  }

  void register_local_scheme() {
    WebKitWebContext* context = webkit_web_context_get_default();
    std::string scheme(kLocalScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &GtkBackend::on_local_request,
                                           this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), scheme.c_str());
  }

  static void on_local_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Assets* assets = backend->app_->context.assets.get();
    auto content = assets ? resolve_local_asset(*assets, path ? path : "") : std::nullopt;
    if (!content) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes = new std::vector<std::uint8_t>(std::move(*content));
    GBytes* data = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(data)),
                                     "text/html");
    g_object_unref(stream);
    g_bytes_unref(data);
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
    webkit_permission_request_allow(request);
    return TRUE;
  }

  // One page call's pending reply: our reference to it and the script context its answer is
  // made in. Answering in the message's own context spares the UI process a second JS VM.
  class PendingReply {
   public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
      webkit_script_message_reply_unref(reply_);
      g_object_unref(context_);
    }

    void send(bool ok, const std::string& json) const {
      std::string text;
      text.reserve(json.size() + 1);
      text.push_back(ok ? '1' : '0');
      text.append(json);
      JSCValue* value = jsc_value_new_string(context_, text.c_str());
      webkit_script_message_reply_return_value(reply_, value);
      g_object_unref(value);
    }

   private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
  };

  static gboolean on_script_message_with_reply(WebKitUserContentManager*, JSCValue* value,
                                               WebKitScriptMessageReply* reply, gpointer data) {
    auto* host = static_cast<HostWindow*>(data);
    GtkBackend* backend = host->backend;
    if (!jsc_value_is_string(value)) return TRUE;  // not from our page-side script: no answer
    char* body = jsc_value_to_string(value);
    // The page's address is the engine's, read now; nothing the page wrote into the message.
    const char* uri = webkit_web_view_get_uri(host->web_view);
    const std::string_view page_uri = uri ? uri : "";
    const CallOrigin& origin = host->origin.classify(page_uri);

    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    Responder responder([pending, backend](bool ok, std::string json) {
      if (backend->on_main_thread()) {
        pending->send(ok, json);
        return;
      }
      backend->post_to_main([pending, ok, json = std::move(json)] { pending->send(ok, json); });
    });
    backend->app_->router->handle(
        PageMessage{body, host->label, host->label, page_uri, origin, std::move(responder)});
    g_free(body);
    return TRUE;
  }

  AppShared* app_ = nullptr;
  std::thread::id main_thread_;
  GMainLoop* loop_ = nullptr;
  GObjectPtr<WebKitNetworkSession> session_;
  std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows_;
};

std::optional<WindowState> GtkBackend::window_state(std::string_view label) {
  auto* host = find(label);
  if (!host) return std::nullopt;
  GtkWindow* window = host->window;
  WindowState state;
  const char* title = gtk_window_get_title(window);
  state.title = title ? title : "";
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  state.scale_factor = scale;
  state.inner_size = {gtk_widget_get_width(GTK_WIDGET(host->web_view)) * scale,
                      gtk_widget_get_height(GTK_WIDGET(host->web_view)) * scale};
  state.outer_size = {gtk_widget_get_width(GTK_WIDGET(window)) * scale,
                      gtk_widget_get_height(GTK_WIDGET(window)) * scale};
  state.fullscreen = gtk_window_is_fullscreen(window);
  state.maximized = gtk_window_is_maximized(window);
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
      surface && GDK_IS_TOPLEVEL(surface)) {
    state.minimized =
        (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
  }
  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  state.maximizable = state.resizable;
  state.minimizable = true;
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  state.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window));
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  state.theme = dark ? "dark" : "light";

  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  auto to_monitor = [](GdkMonitor* monitor) {
    Monitor out;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int factor = gdk_monitor_get_scale_factor(monitor);
    const char* name = gdk_monitor_get_connector(monitor);
    out.name = name ? name : "";
    out.position = {area.x * factor, area.y * factor};
    out.size = {area.width * factor, area.height * factor};
    out.scale_factor = factor;
    return out;
  };
  GListModel* monitors = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
    state.monitors.push_back(to_monitor(monitor));
    g_object_unref(monitor);
  }
  if (!state.monitors.empty()) state.primary_monitor = state.monitors.front();
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window))) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface)) {
      state.current_monitor = to_monitor(monitor);
    }
  }
  return state;
}

}  // namespace gtk

std::unique_ptr<Backend> create_backend() {
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace shell
