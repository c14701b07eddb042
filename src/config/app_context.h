#pragma once
// The till's fixed configuration, as the shell builds the application from it.

#include "common/result.h"
#include "config/asset_table.h"
#include "shell/context.h"

namespace config {

// Made once at start-up from compiled-in constants and the embedded-asset table moved in. Fails
// only when one of those constants does not parse, which a correct build never produces.
common::Result<shell::AppContext> build_app_context(AssetTable assets);

}  // namespace config
