#pragma once
// The process environment. Every read goes to the live environment: nothing is cached, so a
// variable changed by start-up or by a test is seen by the next call.

#include <optional>
#include <string>

#include "common/result.h"

namespace platform {

// The variable's value; a variable that exists with an empty value is set (gives "").
std::optional<std::string> get_env(const char* name);

// Sets or overwrites the variable. The error is the system's error text.
common::Result<void> set_env(const char* name, const std::string& value);

// The base folder of the till's own data (log file, web-view data): LOCALAPPDATA when the
// process has that variable, whatever it holds (an empty value means the current folder).
// Otherwise, on POSIX, where the system sets no such variable, the user's local data folder (see
// local_app_data_folder()); on Windows, which sets it for every session, nothing. Nothing when
// neither can be formed.
std::optional<std::string> local_app_data();

}  // namespace platform
