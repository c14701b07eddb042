#pragma once

#include "common/result.h"
#include "shell/app.h"

namespace bridge {

// The setup hook: opens the window "main", then starts the update thread.
common::Result<void> setup_app(shell::App& app);

// The one window: borderless and full screen on the point-of-sale address, with the bridge.
common::Result<void> create_main_window(shell::App& app);

// The bridge script with its version placeholder filled in.
std::string bridge_page_script();

}  // namespace bridge
