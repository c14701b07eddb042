#pragma once
// Threads with the properties start-up and the update loop need, which std::thread cannot give
// (a chosen stack size, a name). A body must not throw: nothing leaves a thread by exception.

#include <cstddef>
#include <functional>

#include "common/result.h"

namespace platform {

// Runs body on a new thread with the given stack size and name (cut to what the system keeps)
// and waits for it to end. Fails, with the system's error text, when the thread cannot be
// started; the body has not run then.
common::Result<void> run_on_thread_and_join(const char* name, std::size_t stack_bytes,
                                            std::function<void()> body);

// Runs body on a new detached thread with the default stack and no name of its own.
common::Result<void> spawn_detached(std::function<void()> body);

}  // namespace platform
