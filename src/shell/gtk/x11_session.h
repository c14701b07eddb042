#pragma once
// What the X session around the till does for its windows. Kept apart because the X11 headers
// bring their own global names (Window, Display, None, ...).

#include <gdk/gdk.h>

namespace shell::gtk {

// Whether something acts on a window's request for full screen: on X11, a window manager that
// says it supports the full-screen state; elsewhere (Wayland) always the compositor.
bool window_manager_takes_fullscreen(GdkDisplay* display);

}  // namespace shell::gtk
