#include "shell/gtk/transport.h"

#include <jsc/jsc.h>

#include <memory>
#include <string_view>

#include "shell/gtk/loop.h"
#include "shell/gtk/webview.h"
#include "shell/page_call.h"

namespace shell::gtk {

namespace {

constexpr const char* kMessageHandler = "till";
constexpr const char* kMessageSignal = "script-message-with-reply-received::till";

// One page call's pending reply: our reference to it and the script context its answer is
// made in. Answering in the message's own context spares the UI process a second JS VM.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(GObjectPtr<WebKitScriptMessageReply>::ref(reply)),
        context_(GObjectPtr<JSCContext>::ref(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(bool ok, const std::string& json) const {
    std::string text;
    text.reserve(json.size() + 1);
    text.push_back(ok ? '1' : '0');
    text.append(json);
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  GObjectPtr<WebKitScriptMessageReply> reply_;
  GObjectPtr<JSCContext> context_;
};

}  // namespace

Transport::Transport(const PageCallRouter& router, Loop& loop, WebView& web_view, std::string label)
    : router_(router), loop_(loop), web_view_(web_view), label_(std::move(label)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(web_view_.content(),
                                                                         kMessageHandler, nullptr);
  message_ = SignalConnection::connect(web_view_.content(), kMessageSignal,
                                       &Transport::on_script_message_with_reply, this);
}

Transport::~Transport() {
  message_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler(web_view_.content(),
                                                                kMessageHandler, nullptr);
}

gboolean Transport::on_script_message_with_reply(WebKitUserContentManager*, JSCValue* value,
                                                 WebKitScriptMessageReply* reply, gpointer self) {
  auto& transport = *static_cast<Transport*>(self);
  if (!jsc_value_is_string(value)) return TRUE;  // not from our page-side script: no answer
  // As bytes: the engine's text form ends at the first NUL, and what stands before one must not
  // be read as the whole message.
  GObjectPtr<GBytes> bytes(jsc_value_to_string_as_bytes(value));
  if (!bytes) return TRUE;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  const std::string_view body = size != 0 ? std::string_view(data, size) : std::string_view();
  // The page's address is the engine's, read now; nothing the page wrote into the message.
  const std::string_view page_uri = transport.web_view_.uri();
  const CallOrigin& origin = transport.origin_.classify(page_uri);

  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Responder responder([pending, loop = &transport.loop_](bool ok, std::string json) {
    if (loop->on_main_thread()) {
      pending->send(ok, json);
      return;
    }
    loop->post([pending, ok, json = std::move(json)] { pending->send(ok, json); });
  });
  transport.router_.handle(PageMessage{body, transport.label_, transport.label_, page_uri, origin,
                                       std::move(responder)});
  return TRUE;
}

}  // namespace shell::gtk
