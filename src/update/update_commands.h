#pragma once
// The page's update commands as the dispatcher hands them over.

#include "shell/ipc.h"

namespace update {

// Answers at once with the update status.
void run_update_status(shell::Invoke& call);

// Moves the call into a task on the shell's runtime and returns at once; the task answers with
// the status its own check left, a failed check included.
void spawn_update_check(shell::Invoke& call);

}  // namespace update
