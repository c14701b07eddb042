#pragma once
// Where the running program lives.

#include <optional>
#include <string>

namespace platform {

// The absolute path of the running executable; nothing when the system cannot tell.
std::optional<std::string> executable_path();

}  // namespace platform
