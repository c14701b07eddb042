#include "update/update_commands.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "shell/app.h"
#include "update/update_check.h"
#include "update/update_status.h"

namespace update {
namespace {

// A failed check is an answer like any other; only a fault (something thrown, which no check
// outcome is) rejects, so that the page's promise does not wait for ever.
shell::Task<void> update_check_task(shell::Invoke call) {
  try {
    std::optional<shell::AppHandle> app(shell::take_app(call));
    UpdateStatus status = co_await check_for_update(*app);
    app.reset();  // held until the check has returned, not while the answer is written
    call.responder.resolve_json_text(write_update_status_json(std::move(status)));
  } catch (const std::bad_alloc&) {
    std::terminate();  // memory that cannot be had ends the process, as everywhere else
  } catch (const std::exception& fault) {
    call.responder.reject(std::string(fault.what()));
  }
}

}  // namespace

void run_update_status(shell::Invoke& call) {
  call.responder.resolve_json_text(write_update_status_json(update_status()));
}

void spawn_update_task(shell::Invoke& call, shell::Task<void> (*task)(shell::Invoke)) {
  shell::AsyncRuntime* runtime = nullptr;
  try {
    runtime = &shell::take_app(call).runtime();
  } catch (const std::exception& fault) {  // the runtime's threads could not be started
    return call.responder.reject(std::string(fault.what()));
  }
  runtime->spawn(task(std::move(call)));
}

void spawn_update_check(shell::Invoke& call) {
  spawn_update_task(call, update_check_task);
}

}  // namespace update
