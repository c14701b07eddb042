// The engine's floor for page calls: the least WebKitGTK 6.0 program with one web view and one
// script message handler with reply, which answers every message at once with a string, as the
// till's host does. The IPC benchmark measures the till's page calls against its round trip.
//
//   nuvro-ipc-floor <url>
//
// The page reaches it as window.webkit.messageHandlers.floor. The answer is the text the till
// gives NuvroPrinter.appVersion() on the wire, so that both carry the same bytes back.

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

constexpr char kHandler[] = "floor";
constexpr char kAnswer[] = "1{\"platform\":\"windows\",\"version\":\"1.2.5\"}";

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  // Made in the message's own script context, as the till's host makes its answers.
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), kAnswer);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

gboolean on_close_request(GtkWindow*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <url>\n", argv[0]);
    return 2;
  }
  gtk_init();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message),
                   nullptr);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);

  // Same surface as the till's full-screen window on the harness's 1280x800 screen.
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_child(GTK_WINDOW(window), view);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), loop);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
