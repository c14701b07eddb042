#pragma once
// The two small commands the page uses to learn the till's build and to write into its log.

#include <string>

#include <nlohmann/json.hpp>

namespace bridge {

// {"platform":"windows","version":<the application version>}; the same on every call.
nlohmann::json app_version();

// Writes "js [level]: message" to the log, always as one line. The level is trimmed of white
// space ("info" when nothing is left); every carriage return and line feed left in the level or
// in the message becomes one space, so a page cannot start lines of its own that look stamped.
void log_js(std::string level, std::string message);

}  // namespace bridge
