#pragma once
// The main thread's event loop: GTK's start, the loop itself, and the one way other threads
// reach the main thread.

#include <gtk/gtk.h>

#include <functional>
#include <thread>

#include "common/result.h"
#include "shell/gtk/gobject_ptr.h"

namespace shell::gtk {

class Loop {
 public:
  // Opens the display; fails with the display variables named when there is none.
  static common::Result<Loop> create();

  // Runs until quit() is called.
  void run();
  // Main thread: the loop returns once the event being handled is done.
  void quit();
  // Any thread: `fn` runs on the main thread, in the loop.
  void post(std::function<void()> fn);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

 private:
  Loop(GObjectPtr<GMainLoop> loop, std::thread::id main_thread)
      : loop_(std::move(loop)), main_thread_(main_thread) {}
  GObjectPtr<GMainLoop> loop_;
  std::thread::id main_thread_;
};

}  // namespace shell::gtk
