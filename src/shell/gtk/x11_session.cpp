#include "shell/gtk/x11_session.h"

#include <gdk/x11/gdkx.h>

namespace shell::gtk {

bool window_manager_takes_fullscreen(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return true;
  // GDK reads the manager's _NET_SUPPORTED list anew when the manager changes.
  return gdk_x11_screen_supports_net_wm_hint(gdk_x11_display_get_screen(display),
                                             "_NET_WM_STATE_FULLSCREEN");
}

}  // namespace shell::gtk
