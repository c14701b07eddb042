/*
 * Checks whether a browser flag already appears in an argument string, by plain substring search.
 */
#include "shell/webview_environment.h"

namespace shell {

bool holds_browser_flag(std::string_view arguments, std::string_view flag) {
  return arguments.find(flag) != std::string_view::npos;
}

}  // namespace shell
