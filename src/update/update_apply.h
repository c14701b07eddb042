#pragma once
// update_apply_now: a fresh check, the download with its signature check, the hand-over to the
// watchdog and the exit thread. Every failure is logged, recorded in the update status and
// answered with the same text.

#include <atomic>
#include <functional>
#include <string_view>

#include "common/result.h"
#include "shell/app.h"
#include "shell/runtime/task.h"
#include "shell/updater/download.h"
#include "update/update_status.h"

namespace update {

inline constexpr std::string_view kAlreadyLatest =
    "La aplicaci\xc3\xb3n ya est\xc3\xa1 en la \xc3\xbaltima versi\xc3\xb3n.";
inline constexpr std::string_view kApplyAlreadyRunning =
    "Ya se est\xc3\xa1 aplicando una actualizaci\xc3\xb3n; espere a que termine.";
inline constexpr std::string_view kExitThreadFailedPrefix =
    "No se pudo iniciar el cierre para instalar la actualizaci\xc3\xb3n: ";

// Held from the start of an apply until it fails; after a success it stays held until the
// process ends. Across processes, an apply is refused while the watchdog of an earlier one runs
// (kWatchdogStillRuns, logged and recorded like any failure).
struct ApplyGuard {
  std::atomic<bool> running{false};
};
extern constinit ApplyGuard APPLY_GUARD;

struct ApplyOptions {
  shell::updater::DownloadLimits limits;
  // Starts `body` on a detached thread of its own; the system's text when it cannot.
  std::function<common::Result<void>(std::function<void()> body)> start_exit_thread;
  ApplyGuard* guard = &APPLY_GUARD;
};

// Nothing on success, by when the exit thread runs; else the failure text, already logged and
// recorded. A call while another runs is refused with kApplyAlreadyRunning, which changes
// neither the log nor the status.
shell::Task<common::Result<void>> apply_update(const shell::AppHandle& app,
                                               ApplyOptions options = {},
                                               UpdateStateStore& store = UPDATE_STATE);

// Moves the call into a task on the shell's runtime and returns at once; the task answers
// {"ok":true} or rejects with the failure text.
void spawn_update_apply_now(shell::Invoke& call);

}  // namespace update
