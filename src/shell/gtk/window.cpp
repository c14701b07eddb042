/*
 * Builds and inspects a GTK toplevel window holding one content widget. The constructor applies
 * the window config and hooks destroy and realize. Each realize hooks compute-size on the new
 * surface, so a fullscreen window on a display whose window manager does not take fullscreen is
 * sized to its monitor by hand. On destroy the window pointer is cleared and the close callback
 * runs once. state() reads the title, sizes in device pixels, flags and monitors from GTK.
 */
#include "shell/gtk/window.h"

#include "shell/gtk/x11_session.h"

namespace shell::gtk {

namespace {

// Geometry comes in logical pixels and is multiplied by the scale factor, so a 1920x1080 area at
// 960,0 with factor 2 becomes 3840x2160 at 1920,0.
Monitor to_monitor(GdkMonitor* monitor) {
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
}

// The monitor the surface is on, or the display's first before it has one.
GObjectPtr<GdkMonitor> monitor_of(GdkSurface* surface) {
  GdkDisplay* display = gdk_surface_get_display(surface);
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface)) {
    // This monitor belongs to the display, so a reference is taken; the list item below comes with
    // a reference already.
    return GObjectPtr<GdkMonitor>::ref(monitor);
  }
  GListModel* monitors = gdk_display_get_monitors(display);
  // With no monitors at all the result is null, which on_compute_size checks before use.
  if (g_list_model_get_n_items(monitors) == 0) return {};
  return GObjectPtr<GdkMonitor>(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
}

}  // namespace

ToplevelWindow::ToplevelWindow(const WindowConfig& config, GtkWidget* content,
                               std::function<void()> on_destroyed)
    : window_(GTK_WINDOW(gtk_window_new())), on_destroyed_(std::move(on_destroyed)) {
  GtkWindow* window = window_;
  destroy_ = SignalConnection::connect(window, "destroy", &ToplevelWindow::on_destroy, this);
  realize_ = SignalConnection::connect(window, "realize", &ToplevelWindow::on_realize, this);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  // A minimum size applies only when both dimensions are given; one alone is ignored.
  if (config.min_width && config.min_height) {
    gtk_widget_set_size_request(GTK_WIDGET(window), static_cast<int>(*config.min_width),
                                static_cast<int>(*config.min_height));
  }
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_child(window, content);
  // Fullscreen is only requested here, before presenting; on_compute_size covers the case where
  // nothing honours the request.
  if (config.fullscreen) gtk_window_fullscreen(window);
}

void ToplevelWindow::present() {
  gtk_window_present(window_);
}

void ToplevelWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

void ToplevelWindow::on_destroy(GtkWidget*, gpointer self) {
  auto& window = *static_cast<ToplevelWindow*>(self);
  // Cleared first, so that compute-size signals arriving after destruction return early.
  window.window_ = nullptr;
  // The callback is emptied before it is called, so it runs at most once.
  if (auto notify = std::exchange(window.on_destroyed_, nullptr)) notify();
}

void ToplevelWindow::on_realize(GtkWidget* widget, gpointer self) {
  // A new surface with every realisation; the handler on the last one goes with it.
  static_cast<ToplevelWindow*>(self)->compute_size_ =
      SignalConnection::connect(gtk_native_get_surface(GTK_NATIVE(widget)), "compute-size",
                                &ToplevelWindow::on_compute_size, self);
}

// Runs after GTK's own sizing of the surface. Full screen is only a request to a window
// manager; a till started straight from its X session has none, and its window would keep its
// own size in the corner of the screen. Then the window covers its monitor itself (it is
// mapped at the monitor's origin, since nobody moves it).
void ToplevelWindow::on_compute_size(GdkToplevel* toplevel, GdkToplevelSize* size, gpointer self) {
  auto& window = *static_cast<ToplevelWindow*>(self);
  // A destroyed window or one that is not fullscreen keeps the size GTK computed.
  if (!window.window_ || !gtk_window_is_fullscreen(window.window_)) return;
  GdkSurface* surface = GDK_SURFACE(toplevel);
  if (window_manager_takes_fullscreen(gdk_surface_get_display(surface))) return;
  const auto monitor = monitor_of(surface);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor.get(), &area);
  // Logical pixels here, unlike to_monitor, which scales to device pixels.
  gdk_toplevel_size_set_size(size, area.width, area.height);
}

WindowState ToplevelWindow::state(GtkWidget* content) const {
  GtkWindow* window = window_;
  WindowState state;
  const char* title = gtk_window_get_title(window);
  state.title = title ? title : "";
  // Sizes are reported in device pixels: content 800 logical pixels wide at scale 2 gives an inner
  // width of 1600.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  state.scale_factor = scale;
  state.inner_size = {gtk_widget_get_width(content) * scale,
                      gtk_widget_get_height(content) * scale};
  state.outer_size = {gtk_widget_get_width(GTK_WIDGET(window)) * scale,
                      gtk_widget_get_height(GTK_WIDGET(window)) * scale};
  state.fullscreen = gtk_window_is_fullscreen(window);
  state.maximized = gtk_window_is_maximized(window);
  // Before realisation there is no surface, and minimized keeps its default.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface && GDK_IS_TOPLEVEL(surface)) {
    state.minimized =
        (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
  }
  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  // Maximizable follows resizable, and minimizable is reported true for every window.
  state.maximizable = state.resizable;
  state.minimizable = true;
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  state.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window));
  gboolean dark = FALSE;
  // The theme is the process-wide GTK setting, not anything particular to this window.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  state.theme = dark ? "dark" : "light";

  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GListModel* monitors = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    // g_list_model_get_item returns a new reference, which this pointer releases at the end of
    // each pass.
    GObjectPtr<GdkMonitor> monitor(GDK_MONITOR(g_list_model_get_item(monitors, i)));
    state.monitors.push_back(to_monitor(monitor.get()));
  }
  // The first monitor in the display's list stands as primary.
  if (!state.monitors.empty()) state.primary_monitor = state.monitors.front();
  if (surface) {
    // current_monitor stays unset when the window has no surface or the display finds no monitor
    // for it.
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface)) {
      state.current_monitor = to_monitor(monitor);
    }
  }
  return state;
}

}  // namespace shell::gtk
