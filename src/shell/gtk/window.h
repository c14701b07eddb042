#pragma once
// One toplevel window: its size, decorations and full screen, the monitors it reports, and
// the news that it has gone (a window manager's close destroys it).

#include <gtk/gtk.h>

#include <functional>

#include "shell/backend.h"
#include "shell/gtk/gobject_ptr.h"

namespace shell::gtk {

class ToplevelWindow {
 public:
  // `content` becomes the window's child. `on_destroyed` is called once, on the main thread,
  // when the window has been destroyed, however that came about; the object is still whole then
  // and may be dropped from the next event on.
  ToplevelWindow(const WindowConfig& config, GtkWidget* content,
                 std::function<void()> on_destroyed);
  ToplevelWindow(const ToplevelWindow&) = delete;
  ToplevelWindow& operator=(const ToplevelWindow&) = delete;

  void present();
  void toggle_maximize();
  // `content`: the widget whose size is the inner size.
  WindowState state(GtkWidget* content) const;

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_compute_size(GdkToplevel* toplevel, GdkToplevelSize* size, gpointer self);

  // Owned by GTK's list of toplevels until it is destroyed; no reference of ours, which would
  // keep a closed window from being disposed. Null from its destruction on.
  GtkWindow* window_;
  std::function<void()> on_destroyed_;
  SignalConnection destroy_, realize_, compute_size_;
};

}  // namespace shell::gtk
