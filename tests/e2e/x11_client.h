#pragma once
// What a window manager would see of the till's window on a test display, and the close it
// would send, for tests that act on the window from outside the program.

#include <sys/types.h>

#include <string>

#include "common/result.h"

namespace e2e {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;  // physical pixels, relative to the root window
};

// The mapped toplevel window of process `pid` on `display` (the one that takes
// WM_DELETE_WINDOW): where it is and how large.
common::Result<WindowGeometry> toplevel_geometry(const std::string& display, pid_t pid);

// Asks that window to close, as a window manager's close button or Alt+F4 does: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
common::Result<void> request_close(const std::string& display, pid_t pid);

}  // namespace e2e
