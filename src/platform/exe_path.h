#pragma once
// Where the running program lives.

#include <optional>
#include <string>

#include "common/result.h"

namespace platform {

// The absolute path of the running executable, or the system's error text.
common::Result<std::string> current_executable_path();

// The same, with nothing when the system cannot tell.
std::optional<std::string> executable_path();

}  // namespace platform
