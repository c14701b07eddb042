#pragma once
// The shell's own modules that carry out admitted "plugin:" calls.

#include <string>
#include <string_view>

#include "shell/ipc.h"

namespace shell {

// Gives false when the shell has no such module or the module does not carry out `command`.
bool run_builtin_module(Invoke& call, std::string_view module, std::string_view command);

// The answer to every command of a module that the shell does not offer on this platform.
std::string not_offered_text(std::string_view module);

}  // namespace shell
