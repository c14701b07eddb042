/*
 * Finds the user's configuration and data folders: an absolute path in the named variable wins,
 * otherwise the fixed path below HOME.
 */
#include "platform/known_folders.h"

#include <string_view>

#include "platform/env.h"
#include "platform/fs.h"

namespace platform {
namespace {

std::optional<std::string> xdg_folder(const char* variable, std::string_view below_home) {
  // A relative or empty value is passed over, as XDG requires.
  if (auto value = get_env(variable); value && !value->empty() && value->front() == '/') {
    return value;
  }
  auto home = get_env("HOME");
  // Without a usable HOME there is no folder.
  if (!home || home->empty()) return std::nullopt;
  return path_join(*home, below_home);
}

}  // namespace

std::optional<std::string> roaming_app_data_folder() {
  return xdg_folder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> local_app_data_folder() {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}

}  // namespace platform
