#pragma once
// Who gets the camera, the microphone and the screen when the browser arguments grant them
// without a prompt: only the pages the capability table admits in the window, and only while no
// document of another origin inside the page could be the one asking.

#include <optional>
#include <string_view>

#include "shell/acl.h"

namespace shell {

// The engine does not tell which document of a page asked. The host runs this script in the
// page's top-level document, in a script world of its own, and hands its answer to
// `grants_media`: the top-level document's address, or null when a document of another origin
// inside the page may ask.
std::string_view media_census_script();

// `shown_uri` is the engine's current address of the web view; `census` the script's answer,
// nothing when it gave none (it failed, or the view went away meanwhile).
bool grants_media(const CapabilityTable& table, std::string_view window_label,
                  std::string_view shown_uri, std::optional<std::string_view> census);

}  // namespace shell
