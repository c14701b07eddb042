#pragma once
// What every backend checks before it starts a program: the texts the system cannot carry, and
// where a bare program name is found. For the backends of process.h only.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process.h"

namespace platform {

// The path to start: the program as given, or what find_program gives for a bare name. Fails
// with kNulInLaunchText, before any search, when the program or an argument holds a NUL.
common::Result<std::string> launch_path(std::string_view program, ProgramLookup lookup,
                                        const std::vector<std::string>& argv);

}  // namespace platform
