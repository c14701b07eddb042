#include "shell/updater_plugin.h"

namespace shell {

Plugin updater_plugin(UpdaterOptions) {
  Plugin plugin;
  plugin.name = "updater";
  // Its page commands are granted to no page; the application drives updates itself.
  return plugin;
}

}  // namespace shell
