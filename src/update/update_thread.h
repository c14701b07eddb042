#pragma once
// The update thread: one check as soon as it starts, then another six hours after each check
// has ended, for as long as the process lives. Between checks it sleeps and nothing wakes it.

#include <chrono>

#include "common/result.h"
#include "shell/app.h"

namespace update {

inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{21'600};

// The thread's body; it owns `app`. Returns only when a fault (anything thrown, the runtime
// that cannot be made included) ends it, after reporting the fault on standard error.
void run_update_loop(shell::AppHandle app);

// Starts the detached, unnamed update thread with the default stack size. Fails with "failed to
// spawn thread: " and the system's text.
common::Result<void> start_update_thread(const shell::AppHandle& app);

}  // namespace update
