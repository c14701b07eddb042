#pragma once
// The shell's updater component. It takes its settings ("endpoints", "pubkey") from the
// context's "updater" entry when the application is built.

#include "shell/app.h"

namespace shell {

struct UpdaterOptions {};  // the component's defaults: no headers, time-out, proxy or target

Plugin updater_plugin(UpdaterOptions options = {});

}  // namespace shell
