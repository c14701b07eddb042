#pragma once
// The state one running application shares between its App, its handles, its calls and its host.

#include <atomic>
#include <memory>
#include <optional>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/modules/event_bus.h"
#include "shell/page_call.h"

namespace shell {

struct AppShared {
  AppContext context;
  std::unique_ptr<Backend> backend;
  std::optional<PageCallRouter> router;  // made once the application exists, for its handles
  EventBus events;
  SetupHook setup;
  // Set when the event loop is handed the thread; an exit asked for before that cannot wait for
  // the loop to carry it out.
  std::atomic<bool> loop_running{false};
};

}  // namespace shell
