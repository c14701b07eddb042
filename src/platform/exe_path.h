#pragma once
// The path of the running program's own executable file.

#include <optional>
#include <string>

#include "common/result.h"

namespace platform {

// Fails with the system's error text when the system cannot say.
common::Result<std::string> current_exe_path();

// The same, with nothing when the system cannot say.
std::optional<std::string> executable_path();

}  // namespace platform
