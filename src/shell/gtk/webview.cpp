/*
 * Builds web views that share one network session, each with its own content manager, settings and
 * website policies; autoplay is allowed when the browser arguments hold that flag. With the
 * kFakeMediaUiFlag flag given, every frame runs a reporting script in an isolated world, and its
 * reports collect in a shared PageFrames. Each capture permission request is then held while a
 * census script runs in that world, and the view's MediaDecision allows or denies it. The decision
 * and the frames are shared pointers, so a census that ends after the view still finds them.
 */
#include "shell/gtk/webview.h"

#include <cstdlib>

#include "shell/media_access.h"
#include "shell/webview_environment.h"

namespace shell::gtk {

namespace {

// The browser arguments as start-up left them for this process.
bool browser_flag_given(std::string_view flag) {
  // The variable is read on every call; when it is unset, no flag counts as given.
  const char* arguments = std::getenv(kBrowserArgumentsVariable);
  return arguments && holds_browser_flag(arguments, flag);
}

void add_top_frame_script(WebKitUserContentManager* content, const std::string& source) {
  // Top frame only, at document start, before anything the document itself loads.
  GObjectPtr<WebKitUserScript> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

// The script world of the media census and of the frames' reports: the page's own scripts cannot
// reach into it, and only a script of that world can post to a handler registered for it.
constexpr const char* kMediaCensusWorld = "till-media-census";
constexpr const char* kFrameReportHandler = "till-frame";
// The detail after the colons must match the handler name for this signal to fire for its
// messages.
constexpr const char* kFrameReportSignal = "script-message-received::till-frame";

// A capture request held while the census of its page runs.
struct PendingMediaRequest {
  GObjectPtr<WebKitPermissionRequest> request;
  std::shared_ptr<const MediaDecision> decide;
  std::shared_ptr<const PageFrames> frames;
};

void on_media_census(GObject* source, GAsyncResult* result, gpointer data) {
  // Owned at once, so the pending request is freed on every path out, a failed evaluation
  // included.
  std::unique_ptr<PendingMediaRequest> pending(static_cast<PendingMediaRequest*>(data));
  WebKitWebView* view = WEBKIT_WEB_VIEW(source);
  GError* failure = nullptr;
  // A failed evaluation leaves the value null; the error is taken only to be freed, and the
  // decision then gets no census.
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(view, result, &failure));
  GObjectPtr<GError> error(failure);
  GObjectPtr<char> census;
  // Only a string result counts as a census; any other value is passed on as none.
  if (value && jsc_value_is_string(value.get())) {
    census = GObjectPtr<char>(jsc_value_to_string(value.get()));
  }
  const char* shown = webkit_web_view_get_uri(view);
  // The engine hands us the frames' reports in the order it sent them, and a frame's report went
  // before anything its scripts asked for, and so before this census began.
  const bool granted = (*pending->decide)(
      shown ? shown : "", census ? std::optional<std::string_view>(census.get()) : std::nullopt,
      *pending->frames);
  // Both branches answer the request, so it stops waiting here whatever the decision.
  if (granted) {
    webkit_permission_request_allow(pending->request.get());
  } else {
    webkit_permission_request_deny(pending->request.get());
  }
}

}  // namespace

// An empty variable counts as unset. With a folder such as /data, the session keeps its data there
// and its cache in /data/Cache. The default session is not ours, so a reference is taken to match
// the owning pointer.
GObjectPtr<WebKitNetworkSession> make_network_session() {
  const char* folder = std::getenv(kDataFolderVariable);
  if (folder && *folder) {
    const std::string cache = std::string(folder) + "/Cache";
    return GObjectPtr<WebKitNetworkSession>(webkit_network_session_new(folder, cache.c_str()));
  }
  return GObjectPtr<WebKitNetworkSession>::ref(webkit_network_session_get_default());
}

common::Result<std::unique_ptr<WebView>> WebView::create(WebKitNetworkSession* session,
                                                         const std::vector<std::string>& scripts,
                                                         MediaDecision media) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Scripts are added in the order given, which is the order they run in.
  for (const std::string& script : scripts) add_top_frame_script(content.get(), script);

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // The inspector that open_devtools and toggle_devtools show needs developer extras enabled.
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
  GObjectPtr<WebKitWebsitePolicies> policies(
      browser_flag_given(kAutoplayFlag)
          ? webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
          : webkit_website_policies_new());
  // Sunk at once: the reference is ours, whoever parents the view takes one of its own.
  auto* made = g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                            "user-content-manager", content.get(), "settings", settings.get(),
                            "website-policies", policies.get(), nullptr);
  if (!made) return common::fail("WebKit could not create the web view");
  GObjectPtr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref_sink(made)));
  return std::unique_ptr<WebView>(
      new WebView(std::move(content), std::move(view), std::move(media)));
}

WebView::WebView(GObjectPtr<WebKitUserContentManager> content, GObjectPtr<WebKitWebView> view,
                 MediaDecision media)
    : content_(std::move(content)),
      view_(std::move(view)),
      media_(std::make_shared<const MediaDecision>(std::move(media))) {
  // Without the flag, neither the frames script nor the permission handler is set up, so frames_
  // stays null and on_permission_request is never connected.
  if (browser_flag_given(kFakeMediaUiFlag)) {
    frames_ = std::make_shared<PageFrames>();
    // The frames pointer is passed raw. frame_report_ is declared after frames_ and so is
    // destroyed before it, which keeps the pointer valid for as long as the connection exists.
    frame_report_ = SignalConnection::connect(content_.get(), kFrameReportSignal,
                                              &WebView::on_frame_report, frames_.get());
    webkit_user_content_manager_register_script_message_handler(content_.get(), kFrameReportHandler,
                                                                kMediaCensusWorld);
    const std::string_view source = media_frames_script();
    // This goes into all frames, not only the top one, so every document of the page reports
    // itself.
    GObjectPtr<WebKitUserScript> script(webkit_user_script_new_for_world(
        std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kMediaCensusWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
    permission_request_ = SignalConnection::connect(view_.get(), "permission-request",
                                                    &WebView::on_permission_request, this);
  }
}

std::string_view WebView::uri() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  // Before the first load the engine has no address, and callers get an empty view.
  return uri ? uri : "";
}

void WebView::load(const std::string& url) {
  webkit_web_view_load_uri(view_.get(), url.c_str());
}

void WebView::open_devtools() {
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_.get()));
}

void WebView::toggle_devtools() {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  // The inspector has a web view of its own only while it is shown, which is taken here to mean it
  // is open.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

void WebView::evaluate(const std::string& script) {
  // The length is passed, so a script holding a NUL byte is not cut short; with no callback,
  // nothing reads the result.
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Decided once the census has answered; the request waits meanwhile, as it would for a prompt.
gboolean WebView::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer self) {
  // Returning FALSE leaves every other kind of permission request to the engine's default
  // handling.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto& web_view = *static_cast<WebView*>(self);
  // The request gets its own reference, and the decision and the frames are shared, so the census
  // callback finds all three whatever happens to this WebView meanwhile.
  auto* pending = new PendingMediaRequest{GObjectPtr<WebKitPermissionRequest>::ref(request),
                                          web_view.media_, web_view.frames_};
  const std::string_view census = media_census_script();
  // The census runs in the isolated world, out of the page's reach; from here on_media_census owns
  // pending.
  webkit_web_view_evaluate_javascript(view, census.data(), static_cast<gssize>(census.size()),
                                      kMediaCensusWorld, nullptr, nullptr, &on_media_census,
                                      pending);
  // TRUE tells the engine the request is taken care of and will be answered later.
  return TRUE;
}

void WebView::on_frame_report(WebKitUserContentManager*, JSCValue* report, gpointer frames) {
  GObjectPtr<char> text;
  // A report that is not a string is noted as empty.
  if (jsc_value_is_string(report)) text = GObjectPtr<char>(jsc_value_to_string(report));
  static_cast<PageFrames*>(frames)->note(text ? std::string_view(text.get()) : std::string_view());
}

}  // namespace shell::gtk
