#pragma once
// The page's update commands as the dispatcher hands them over.

#include "shell/ipc.h"
#include "shell/runtime/task.h"

namespace update {

// Answers at once with the update status.
void run_update_status(shell::Invoke& call);

// Moves the call into `task` on the shell's runtime and returns at once; rejects the call when
// the runtime cannot be had.
void spawn_update_task(shell::Invoke& call, shell::Task<void> (*task)(shell::Invoke));

// Moves the call into a task on the shell's runtime and returns at once; the task answers with
// the status its own check left, a failed check included.
void spawn_update_check(shell::Invoke& call);

}  // namespace update
