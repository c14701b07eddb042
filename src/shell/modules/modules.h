#pragma once
// The shell's own modules that carry out admitted "plugin:" calls.

#include <string_view>

#include "shell/ipc.h"

namespace shell {

// Gives false when the shell has no such module or the module does not carry out `command`.
bool run_builtin_module(Invoke& call, std::string_view module, std::string_view command);

}  // namespace shell
