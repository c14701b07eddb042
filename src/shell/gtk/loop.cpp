/*
 * Starts GTK, keeps the main loop together with the id of the thread that built it, and brings
 * work from any thread into that loop. Each posted function is boxed on the heap, run by an idle
 * source and freed by that source's destroy callback.
 */
#include "shell/gtk/loop.h"

#include <cstdlib>
#include <string>

namespace shell::gtk {

namespace {

struct Posted {
  std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
  static_cast<Posted*>(data)->fn();
  // Removing the source after its first call makes each post run exactly once.
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<Posted*>(data);
}

}  // namespace

common::Result<Loop> Loop::create() {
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
  return Loop(GObjectPtr<GMainLoop>(g_main_loop_new(nullptr, FALSE)), std::this_thread::get_id());
}

void Loop::run() {
  g_main_loop_run(loop_.get());
}

void Loop::quit() {
  g_main_loop_quit(loop_.get());
}

void Loop::post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
}

}  // namespace shell::gtk
