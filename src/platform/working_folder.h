#pragma once
// The process's working folder, against which relative paths are read.

#include <optional>
#include <string>

namespace platform {

// Absolute; nothing when the system cannot tell (the folder was removed, or is too deep).
std::optional<std::string> working_folder();

}  // namespace platform
