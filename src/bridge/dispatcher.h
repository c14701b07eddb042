#pragma once

#include "shell/ipc.h"

namespace bridge {

// The application's one handler of admitted page commands. Gives true when the command is one
// of the application's own (the call is answered, or will be by the task started for it), false
// when it is not (the call is left untouched and unanswered).
bool dispatch_command(shell::Invoke& call);

}  // namespace bridge
