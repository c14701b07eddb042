#pragma once
// Where the running program lives.

#include <optional>
#include <string>

#include "common/result.h"

namespace platform {

// The absolute path of the running executable, also after its file there has been replaced by
// another; fails with the system's error text when the system cannot tell.
common::Result<std::string> current_exe_path();

// Copies the program that runs over `to` (which gets its rights) as copy_file_over does, so a
// copy that fails leaves an earlier one whole: the running image, also when the file at its
// path is another program by now. The system's error text when it cannot.
common::Result<void> copy_running_executable(const std::string& to);

// The same, for callers that only need to know whether there is one.
std::optional<std::string> executable_path();

}  // namespace platform
