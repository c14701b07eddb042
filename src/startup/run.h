#pragma once

#include <functional>

#include "common/result.h"
#include "config/asset_table.h"
#include "shell/context.h"

namespace startup {

using ContextBuilder = std::function<common::Result<shell::AppContext>(config::AssetTable)>;

// The program's start-up; never returns: the process ends from within the event loop, or with
// exit code 101 when start-up fails.
[[noreturn]] void run();

// The same with the context builder handed in, so that its failure can be staged.
[[noreturn]] void run_with(const ContextBuilder& build_context);

}  // namespace startup
