#pragma once
// A host without a display for tests: windows are records, the event loop is a queue that the
// test drains, and page messages are delivered as the real transport delivers them.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"
#include "shell/origin.h"

namespace shell {

class HeadlessBackend final : public Backend {
 public:
  struct WindowRecord {
    WindowConfig config;
    WindowState state;
    std::string uri;  // the web view's current address
    int devtools_opened = 0;
    std::vector<std::string> evaluated;  // scripts run in the page, in order
    OriginTracker origin;
  };

  HeadlessBackend();
  common::Result<void> init(AppShared& app) override;
  common::Result<void> create_window(const WindowConfig& config) override;
  [[noreturn]] void run(std::function<void()> on_ready) override;
  void post_to_main(std::function<void()> fn) override;
  [[noreturn]] void exit_process(int code) override;
  bool on_main_thread() const override;
  common::Result<void> open_devtools(std::string_view label) override;
  common::Result<void> toggle_devtools(std::string_view label) override;
  common::Result<void> toggle_maximize(std::string_view label) override;
  common::Result<void> evaluate_script(std::string_view label, std::string script) override;
  std::optional<WindowState> window_state(std::string_view label) override;
  std::vector<std::string> window_labels() override;

  // Test controls.
  void fail_next_window(std::string error) { window_error_ = std::move(error); }
  WindowRecord* window(std::string_view label);
  // Runs what was posted to the main thread until nothing is left; gives how many ran.
  int run_pending();
  // Waits (up to `timeout_ms`) until something is posted, then runs it all.
  int wait_and_run(int timeout_ms);
  // Delivers `body` as a page message from the window's web view (label "main" by default).
  void post_page_message(std::string_view window_label, std::string_view body,
                         std::function<void(bool ok, std::string json)> reply);
  // For a web view that is not in any window: the calls' window label is empty.
  void post_orphan_message(std::string_view uri, std::string_view body,
                           std::function<void(bool ok, std::string json)> reply);
  bool ready_called() const { return ready_called_; }
  void call_ready(const std::function<void()>& on_ready);

 private:
  AppShared* app_ = nullptr;
  std::thread::id main_thread_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  std::string window_error_;
  bool ready_called_ = false;
  OriginTracker orphan_origin_;
};

}  // namespace shell
