#pragma once
// The user's folder for temporary files.

#include <string>

namespace platform {

// TMPDIR when it is set and not empty, else /tmp. On Windows the folder the system reports
// (TMP, TEMP, ... with a closing backslash), or the empty path when it reports none.
std::string temp_folder();

}  // namespace platform
