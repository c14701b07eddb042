/*
 * Stands in for the display host in tests: windows are records kept in a map by label, work posted
 * from any thread waits in a mutex-guarded queue until the test drains it with run_pending or
 * wait_and_run, and page messages go to the application's router with the origin classified per
 * window. init must run before any page message is posted, since both post functions dereference
 * the stored AppShared.
 */
#include "shell/headless/headless_backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "shell/app_shared.h"

namespace shell {

std::unique_ptr<Backend> create_backend() {
  return std::make_unique<HeadlessBackend>();
}

HeadlessBackend::HeadlessBackend() : main_thread_(std::this_thread::get_id()) {}

common::Result<void> HeadlessBackend::init(AppShared& app) {
  app_ = &app;
  return {};
}

common::Result<void> HeadlessBackend::create_window(const WindowConfig& config) {
  // std::exchange empties the stored error, so only the next create_window fails, and it records
  // no window.
  if (!window_error_.empty()) return common::fail(std::exchange(window_error_, {}));
  // Made in place: a record holds its origin tracker, which stays where it was made.
  windows_.erase(config.label);
  WindowRecord& record = windows_.try_emplace(config.label).first->second;
  record.config = config;
  record.uri = config.url;
  record.state.title = config.title;
  record.state.fullscreen = config.fullscreen;
  record.state.decorated = config.decorations;
  record.state.inner_size = {static_cast<int>(config.width), static_cast<int>(config.height)};
  record.state.outer_size = record.state.inner_size;
  return {};
}

void HeadlessBackend::call_ready(const std::function<void()>& on_ready) {
  // Set before on_ready runs, so code inside on_ready already sees ready_called() as true.
  ready_called_ = true;
  on_ready();
}

void HeadlessBackend::run(std::function<void()> on_ready) {
  call_ready(on_ready);
  // Nothing ends this loop; the process leaves only through exit_process.
  for (;;) wait_and_run(1000);
}

void HeadlessBackend::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  // Notified after the lock is released, so the woken waiter does not block on the mutex that is
  // still held.
  posted_.notify_all();
}

void HeadlessBackend::exit_process(int code) {
  // std::_Exit runs no atexit handlers or destructors and need not flush, so all C streams are
  // flushed here first.
  std::fflush(nullptr);
  std::_Exit(code);
}

bool HeadlessBackend::on_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

common::Result<void> HeadlessBackend::open_devtools(std::string_view label) {
  auto* record = window(label);
  if (!record) return common::fail("no such window");
  // Toggling is counted as another opening as well.
  ++record->devtools_opened;
  return {};
}

common::Result<void> HeadlessBackend::toggle_devtools(std::string_view label) {
  return open_devtools(label);
}

common::Result<void> HeadlessBackend::evaluate_script(std::string_view label, std::string script) {
  WindowRecord* record = window(label);
  if (!record) return common::fail("no such window");
  record->evaluated.push_back(std::move(script));
  return {};
}

common::Result<void> HeadlessBackend::toggle_maximize(std::string_view label) {
  auto* record = window(label);
  if (!record) return common::fail("no such window");
  record->state.maximized = !record->state.maximized;
  return {};
}

std::optional<WindowState> HeadlessBackend::window_state(std::string_view label) {
  auto* record = window(label);
  if (!record) return std::nullopt;
  return record->state;
}

std::vector<std::string> HeadlessBackend::window_labels() {
  std::vector<std::string> labels;
  // The map is ordered, so the labels come back sorted.
  for (const auto& [label, record] : windows_) labels.push_back(label);
  return labels;
}

HeadlessBackend::WindowRecord* HeadlessBackend::window(std::string_view label) {
  // The std::less<> comparator lets a string_view look up std::string keys without a copy. The
  // pointer stays valid until create_window replaces that label.
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

int HeadlessBackend::run_pending() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      // The lock is released before fn runs, so fn may post again; such work runs in this same
      // drain and is counted in the total.
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

int HeadlessBackend::wait_and_run(int timeout_ms) {
  {
    std::unique_lock lock(mutex_);
    // The predicate returns at once when work is already queued and ignores spurious wakeups; on
    // timeout whatever is queued still runs, possibly nothing.
    posted_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                     [this] { return !queue_.empty(); });
  }
  return run_pending();
}

void HeadlessBackend::post_page_message(std::string_view window_label, std::string_view body,
                                        std::function<void(bool, std::string)> reply) {
  auto* record = window(window_label);
  // An unknown label drops the message, and reply is never called.
  if (!record) return;
  PageMessage message{body,
                      record->config.label,
                      record->config.label,
                      record->uri,
                      record->origin.classify(record->uri),
                      Responder(std::move(reply))};
  app_->router->handle(std::move(message));
}

void HeadlessBackend::post_orphan_message(std::string_view uri, std::string_view body,
                                          std::function<void(bool, std::string)> reply) {
  PageMessage message{
      body, "", "orphan", uri, orphan_origin_.classify(uri), Responder(std::move(reply))};
  app_->router->handle(std::move(message));
}

}  // namespace shell
