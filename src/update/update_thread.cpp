#include "update/update_thread.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "platform/thread.h"
#include "update/update_check.h"

namespace update {
namespace {

constexpr std::string_view kSpawnFailed = "failed to spawn thread: ";
constexpr const char* kFaultReport = "update thread ended by a fault: %s\n";

void report_fault(const char* what) {
  std::fprintf(stderr, kFaultReport, what);
  std::fflush(stderr);
}

}  // namespace

void run_update_loop(shell::AppHandle app) {
  try {
    for (;;) {
      // The copy is dropped unread; the status itself holds the outcome.
      (void)app.runtime().block_on(check_for_update(app));
      // Nothing of this process fetches again for hours, as a rule: what the check left in
      // memory goes back to the system, and the next transfer makes it again.
      app.runtime().release_idle_state();
      // Relative, so the pause counts from the end of the check whatever the wall clock does.
      std::this_thread::sleep_for(UPDATE_CHECK_INTERVAL);
    }
  } catch (const std::bad_alloc&) {
    std::terminate();  // memory that cannot be had ends the process, as everywhere else
  } catch (const std::exception& fault) {
    report_fault(fault.what());
  } catch (...) {
    report_fault("unknown exception");
  }
}

common::Result<void> start_update_thread(const shell::AppHandle& app) {
  auto started = platform::spawn_detached([app]() mutable { run_update_loop(std::move(app)); });
  if (!started) return common::fail(std::string(kSpawnFailed) + started.error());
  return {};
}

}  // namespace update
