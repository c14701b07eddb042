#pragma once
// The page's way to the shell: one script message handler with reply on a web view's content
// manager. Each message becomes a page call of the router with the engine's own address of
// the page; its answer goes back through the message's pending reply, on the main thread.

#include <webkit/webkit.h>

#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/origin.h"

namespace shell {
class PageCallRouter;
}

namespace shell::gtk {

class Loop;
class WebView;

class Transport {
 public:
  Transport(const PageCallRouter& router, Loop& loop, WebView& web_view, std::string label);
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  // Takes the handler away: later messages of the view go nowhere. Replies still pending are
  // answered, or dropped with the view.
  ~Transport();

 private:
  static gboolean on_script_message_with_reply(WebKitUserContentManager*, JSCValue* value,
                                               WebKitScriptMessageReply* reply, gpointer self);

  const PageCallRouter& router_;
  Loop& loop_;
  WebView& web_view_;
  std::string label_;
  OriginTracker origin_;
  SignalConnection message_;
};

}  // namespace shell::gtk
