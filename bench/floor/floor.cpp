// The engine's floor: the least WebKitGTK 6.0 program with one window, one web view and one
// user script. The start-up benchmark and the end-to-end harness measure the till against it,
// so it must stay as small as the engine allows.
//
//   nuvro-floor <url>
//
// The user script stamps the moment it first runs into the page (window.__floorScriptAt, in
// milliseconds since 1970, the clock the benchmark's runner uses for the exec time).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

constexpr char kUserScript[] =
    "window.__floorScriptAt = performance.timeOrigin + performance.now();";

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
  WebKitUserScript* script =
      webkit_user_script_new(kUserScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);

  // Same surface as the till's full-screen window on the benchmark's 1280x800 screen.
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
