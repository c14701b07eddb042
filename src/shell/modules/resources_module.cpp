// The resources module: closing what another module opened and handed to the page by number.

#include "shell/modules/module_support.h"

namespace shell {

namespace {

// Resources are the images, menus and tray icons of the modules this shell does not offer here,
// so no number names an open one.
void close(Invoke& call) {
  auto rid = id_arg(call, "rid");
  if (!rid) return settle(call, common::pass_error(rid));
  settle(call, common::fail("resource id " + std::to_string(rid.value()) + " is invalid"));
}

constexpr CommandRow kCommands[] = {
    {"close", close},
};

}  // namespace

std::span<const CommandRow> resources_module() {
  return kCommands;
}

}  // namespace shell
