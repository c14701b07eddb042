#pragma once
// One update check: asks the updater component whether a newer release exists, writes one log
// line and records the outcome in the update status. The update thread and the update_check
// command both run it.

#include "shell/app.h"
#include "shell/runtime/task.h"
#include "update/update_status.h"

namespace update {

// Marks the check as running, runs the updater's check (the only wait), logs exactly one of
// "sin actualizaciones al abrir", "actualizacion disponible: <version>" or "comprobacion
// fallida: <text>", records that outcome, and gives the copy its setter returned. A failure is
// the copy's `error`, never a failure of the routine. `app` is borrowed for the whole run.
shell::Task<UpdateStatus> check_for_update(const shell::AppHandle& app,
                                           UpdateStateStore& store = UPDATE_STATE);

}  // namespace update
