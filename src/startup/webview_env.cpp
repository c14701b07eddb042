/*
 * Sets the web view's data folder and extra browser arguments through environment variables before
 * the web view starts. An unset data-folder variable gets a folder under the local application
 * data directory. The browser-argument variable keeps what the environment gave, with each
 * required flag appended once. Only a set_env that the system refuses makes this fail.
 */
#include "startup/webview_env.h"

#include <string_view>

#include "common/text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "shell/webview_environment.h"

namespace startup {
namespace {

using shell::kBrowserArgumentsVariable;
using shell::kDataFolderVariable;

constexpr std::string_view kFolderName = "NUVRO";
constexpr std::string_view kDataFolderName = "POS-WebView2";

common::Result<void> set_variable(const char* name, const std::string& value) {
  if (auto set = platform::set_env(name, value); !set) {
    return common::fail(std::string(name) + "=" + value + ": " + set.error());
  }
  return {};
}

common::Result<void> prepare_data_folder() {
  // Any value, even an empty one, is the operator's choice and stays as it is.
  if (platform::get_env(kDataFolderVariable)) return {};
  const auto base = platform::local_app_data();
  // With no local application data directory the variable stays unset, and start-up goes on.
  if (!base) return {};
  const std::string folder =
      platform::path_join(platform::path_join(*base, kFolderName), kDataFolderName);
  // The web view reports a folder it cannot use itself; start-up goes on regardless.
  platform::create_dir_all(folder);
  return set_variable(kDataFolderVariable, folder);
}

}  // namespace

std::string with_browser_flags(std::string current) {
  for (const std::string_view flag : shell::kBrowserFlags) {
    if (shell::holds_browser_flag(current, flag)) continue;
    // The space goes in only between entries, so an empty start yields the flags with no leading
    // space.
    if (!current.empty()) current += ' ';
    current += flag;
  }
  return current;
}

common::Result<void> prepare_webview_environment() {
  if (auto prepared = prepare_data_folder(); !prepared) return prepared;
  auto arguments = platform::get_env(kBrowserArgumentsVariable).value_or(std::string());
  // Text that is not valid UTF-8 is dropped whole; the variable then holds only the required
  // flags.
  if (!common::is_valid_utf8(arguments)) arguments.clear();
  return set_variable(kBrowserArgumentsVariable, with_browser_flags(std::move(arguments)));
}

}  // namespace startup
