#pragma once
// Where the running program lives.

#include <optional>
#include <string>

#include "common/result.h"

namespace platform {

// The absolute path of the running executable; fails with the system's error text when the
// system cannot tell.
common::Result<std::string> current_exe_path();

// The same, for callers that only need to know whether there is one.
std::optional<std::string> executable_path();

}  // namespace platform
