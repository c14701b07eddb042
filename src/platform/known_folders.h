#pragma once
// The per-user folders the shell resolves its application folders against.
//
// On POSIX these follow the XDG base-directory rules: the XDG variable when it holds an
// absolute path, otherwise the conventional folder below a non-empty HOME. An empty or
// relative XDG value is ignored, as the XDG rules require. Nothing when neither can be formed.
// On Windows they are the known folders RoamingAppData and LocalAppData of the user's profile;
// nothing when the system cannot give one.

#include <optional>
#include <string>

namespace platform {

// Per-user configuration: XDG_CONFIG_HOME, else $HOME/.config (Windows: RoamingAppData).
std::optional<std::string> roaming_app_data_folder();

// Per-user data: XDG_DATA_HOME, else $HOME/.local/share (Windows: LocalAppData).
std::optional<std::string> local_app_data_folder();

}  // namespace platform
