#pragma once
// The web view's environment as start-up prepares it and the web-view host reads it: the two
// variables, the browser flags the till needs, and when the arguments hold one. Both sides use
// these, so a flag that start-up leaves alone because it counts as there is acted on by the host.

#include <string_view>

namespace shell {

inline constexpr const char* kDataFolderVariable = "WEBVIEW2_USER_DATA_FOLDER";
inline constexpr const char* kBrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// Camera and microphone requests granted without a prompt.
inline constexpr std::string_view kFakeMediaUiFlag = "--use-fake-ui-for-media-stream";
// Media that plays without a user gesture.
inline constexpr std::string_view kAutoplayFlag = "--autoplay-policy=no-user-gesture-required";
// In the order start-up appends them.
inline constexpr std::string_view kBrowserFlags[] = {kFakeMediaUiFlag, kAutoplayFlag};

// Whether the browser arguments hold `flag`: anywhere, as a plain, case-sensitive substring, so
// "--use-fake-ui-for-media-stream=1" holds the first flag.
bool holds_browser_flag(std::string_view arguments, std::string_view flag);

}  // namespace shell
