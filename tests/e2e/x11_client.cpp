/*
 * Finds a process's top-level window on an X display by the PID in its _NET_WM_PID property, then
 * reads that window's geometry or sends it the WM_DELETE_WINDOW client message. Each public call
 * opens its own display connection, which DisplayPtr closes on return. Both calls use
 * find_toplevel, which searches only the root window's direct children.
 */
#include "x11_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>

namespace e2e {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Asks for one 32-bit CARDINAL. Xlib hands format-32 data back as longs, hence the unsigned long
// read. An absent property or one of another shape gives nullopt.
std::optional<pid_t> window_pid(Display* display, Window window) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<pid_t> pid;
  if (type == XA_CARDINAL && format == 32 && count == 1) {
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  }
  XFree(data);
  return pid;
}

// True only when the window's WM_PROTOCOLS lists WM_DELETE_WINDOW; a window with no protocols
// gives false.
bool takes_delete_window(Display* display, Window window) {
  const Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == wm_delete;
  XFree(protocols);
  return found;
}

common::Result<DisplayPtr> open(const std::string& name) {
  DisplayPtr display(XOpenDisplay(name.c_str()));
  if (!display) return common::fail("cannot open the display " + name);
  return display;
}

// Takes the first viewable direct child of the root whose PID matches and which accepts
// WM_DELETE_WINDOW. A window reparented into a frame is not a root child and would not be found.
common::Result<Window> find_toplevel(Display* display, pid_t pid) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return common::fail("cannot list the root window's children");
  }
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    // A window that disappears between the tree query and this call is skipped.
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable) continue;
    if (window_pid(display, children[i]) != pid) continue;
    if (takes_delete_window(display, children[i])) found = children[i];
  }
  if (children) XFree(children);
  if (!found) return common::fail("no mapped window of process " + std::to_string(pid));
  return *found;
}

}  // namespace

common::Result<WindowGeometry> toplevel_geometry(const std::string& name, pid_t pid) {
  auto display = open(name);
  if (!display) return common::fail(display.error());
  auto window = find_toplevel(display->get(), pid);
  if (!window) return common::fail(window.error());
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display->get(), *window, &attributes)) {
    return common::fail("the window went away");
  }
  return WindowGeometry{attributes.x, attributes.y, attributes.width, attributes.height};
}

common::Result<void> request_close(const std::string& name, pid_t pid) {
  auto display = open(name);
  if (!display) return common::fail(display.error());
  auto window = find_toplevel(display->get(), pid);
  if (!window) return common::fail(window.error());
  // Follows the ICCCM form of a close request: the type is WM_PROTOCOLS, data[0] is the protocol
  // atom and data[1] the timestamp.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = XInternAtom(display->get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display->get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the event goes to the client that created the window.
  if (!XSendEvent(display->get(), *window, False, NoEventMask, &event)) {
    return common::fail("the display refused the client message");
  }
  // Waits until the server has processed the request, so the message is not lost when the
  // connection closes on return.
  XSync(display->get(), False);
  return {};
}

}  // namespace e2e
