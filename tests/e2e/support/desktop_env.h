#pragma once
// The environment of a graphical program started by the harness: a fresh user below one
// folder, the harness's display, and no desktop services (no session or accessibility bus,
// no GPU), as on a till that boots straight into the shell.

#include <filesystem>
#include <map>
#include <string>

#include "common/result.h"

namespace e2e {

struct DesktopUser {
  std::filesystem::path root;            // everything of this user lives below it
  std::filesystem::path home;            // HOME
  std::filesystem::path local_app_data;  // LOCALAPPDATA
  std::map<std::string, std::string> env;
};

// Makes the user's folders below `root` (those already there are kept) and the environment.
common::Result<DesktopUser> make_desktop_user(const std::filesystem::path& root,
                                              const std::string& display);

}  // namespace e2e
