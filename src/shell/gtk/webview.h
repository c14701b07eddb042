#pragma once
// One web view: its settings and policies from the browser arguments, its user content manager
// with the scripts every top-level document gets, and its inspector.

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/media_access.h"

namespace shell::gtk {

// The session every web view of the process shares: its data and cache in the data-folder
// variable's folder when that names one, else WebKit's default session.
GObjectPtr<WebKitNetworkSession> make_network_session();

// Whether a request of the page for a camera, a microphone or the screen is granted: the
// engine's current address of the view, the top-level document's answer to the media census
// (nothing when it gave none), and what the page's documents told of themselves.
using MediaDecision = std::function<bool(
    std::string_view shown_uri, std::optional<std::string_view> census, const PageFrames& frames)>;

class WebView {
 public:
  // `scripts` run at document start in the top-level frame of every document the view loads.
  // `media` decides the page's requests for capture devices when the browser arguments grant
  // them without a prompt; without those arguments the engine refuses them all.
  static common::Result<std::unique_ptr<WebView>> create(WebKitNetworkSession* session,
                                                         const std::vector<std::string>& scripts,
                                                         MediaDecision media);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  WebKitWebView* view() const { return view_.get(); }
  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  WebKitUserContentManager* content() const { return content_.get(); }
  // The engine's current address of the view's top-level document; empty before the first.
  std::string_view uri() const;
  void load(const std::string& url);
  void open_devtools();
  void toggle_devtools();
  // Runs `script` in the top-level document; nobody waits for its value.
  void evaluate(const std::string& script);

 private:
  WebView(GObjectPtr<WebKitUserContentManager> content, GObjectPtr<WebKitWebView> view,
          MediaDecision media);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self);
  static void on_frame_report(WebKitUserContentManager*, JSCValue* report, gpointer frames);

  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;  // ours, beside the window's
  // Shared with the censuses still under way, which may end after the view.
  std::shared_ptr<const MediaDecision> media_;
  // Read by the censuses under way when they answer: the reports that came before.
  std::shared_ptr<PageFrames> frames_;
  SignalConnection frame_report_;
  SignalConnection permission_request_;
};

}  // namespace shell::gtk
