// The engine's floor for page calls: the least WebKitGTK 6.0 program with one web view and one
// script message handler with reply, which answers every message at once with a string, as the
// till's host does. The IPC benchmark measures the till's page calls against its round trip.
//
//   nuvro-ipc-floor [--page-scripts=<folder>] <url>
//
// The page reaches it as window.webkit.messageHandlers.floor. The answer is the text the till
// gives NuvroPrinter.appVersion() on the wire, so that both carry the same bytes back.
//
// With --page-scripts, the handler is the till's ("till") and the page gets the till's own
// page-side scripts from that folder (till_api.js, then bridge.js, in the top frame at document
// start), so NuvroPrinter.appVersion() runs the till's whole page side against this bare host:
// what the till costs beyond it is then the host's share alone.

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr char kAnswer[] = "1{\"platform\":\"windows\",\"version\":\"1.2.5\"}";

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  // Made in the message's own script context, as the till's host makes its answers.
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), kAnswer);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The scripts as the till fills them in: a key of the till's length, the build's version.
bool add_page_scripts(WebKitUserContentManager* content, const std::string& folder) {
  const char* names[] = {"till_api.js", "bridge.js"};
  for (const char* name : names) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s/%s\n", folder.c_str(), name);
      return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = replaced(replaced(text, "__TILL_IPC_KEY__", std::string(64, '0')), "__VERSION__",
                    "1.2.5");
    WebKitUserScript* script = webkit_user_script_new(
        text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  return true;
}

gboolean on_close_request(GtkWindow*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kScriptsFlag[] = "--page-scripts=";
  const bool with_scripts = argc == 3 && std::strncmp(argv[1], kScriptsFlag, 15) == 0;
  if (argc != 2 && !with_scripts) {
    std::fprintf(stderr, "usage: %s [--page-scripts=<folder>] <url>\n", argv[0]);
    return 2;
  }
  const char* url = argv[argc - 1];
  gtk_init();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* handler = with_scripts ? "till" : "floor";
  if (with_scripts && !add_page_scripts(content, argv[1] + 15)) return 1;
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler,
                                                                         nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), nullptr);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);

  // Same surface as the till's full-screen window on the harness's 1280x800 screen.
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_child(GTK_WINDOW(window), view);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), loop);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
