#pragma once
// The two environment variables through which the web view takes its data folder and its extra
// browser arguments. Prepared on the main thread before any other thread exists.

#include <string>

#include "common/result.h"

namespace startup {

// Sets WEBVIEW2_USER_DATA_FOLDER (only when the environment has none) and
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS (always). Fails only when the system refuses to set a
// variable: "NAME=value: " and the system's error.
common::Result<void> prepare_webview_environment();

// current with each browser flag the till needs appended, one space apart, unless the text
// already holds it (shell::holds_browser_flag, the host's own test).
std::string with_browser_flags(std::string current);

}  // namespace startup
