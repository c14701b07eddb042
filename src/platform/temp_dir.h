#pragma once
// The user's folder for temporary files.

#include <string>

namespace platform {

// TMPDIR when it is set and not empty, else /tmp.
std::string temp_folder();

}  // namespace platform
