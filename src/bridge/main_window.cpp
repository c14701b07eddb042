/*
 * Opens the till's one window and then starts the update thread. setup_app builds the main window
 * on the point-of-sale address, borderless and full screen, with the bridge script injected after
 * its version placeholder is filled in. Only when the window is built does it start the update
 * thread on the application's handle. An address that does not parse, or a window that fails to
 * build, comes back as a failure.
 */
#include "bridge/main_window.h"

#include <string>

#include "common/text.h"
#include "config/build_values.h"
#include "config/identity.h"
#include "config/page_scripts.h"
#include "shell/url.h"
#include "update/update_thread.h"

namespace bridge {

namespace {

constexpr std::string_view kWindowLabel = "main";
constexpr std::string_view kVersionPlaceholder = "__VERSION__";
constexpr double kWidth = 1280, kHeight = 800, kMinWidth = 1024, kMinHeight = 700;

}  // namespace

std::string bridge_page_script() {
  std::string script(config::bridge_script());
  // Every occurrence of the placeholder is replaced, so the page reports the same version that the
  // window title carries.
  common::replace_all(script, kVersionPlaceholder, config::kVersion);
  return script;
}

common::Result<void> create_main_window(shell::App& app) {
  auto url = shell::parse_url(config::pos_url());
  if (!url) return common::fail("URL del POS no v\u00e1lida: " + url.error());

  std::string title(config::kProductName);
  title.append(" ").append(config::kVersion);
  auto window = shell::WindowBuilder(app, std::string(kWindowLabel), url->href)
                    .title(std::move(title))
                    .inner_size(kWidth, kHeight)
                    .min_inner_size(kMinWidth, kMinHeight)
                    .fullscreen(true)
                    .decorations(false)
                    .initialization_script_for_main_only(bridge_page_script())
                    .build();
  if (!window) return common::fail(std::move(window).error());
  return {};
}

common::Result<void> setup_app(shell::App& app) {
  // The window comes first: if it fails, its failure is returned as is and the update thread is
  // never started.
  if (auto made = create_main_window(app); !made) return made;
  return update::start_update_thread(app.handle());
}

}  // namespace bridge
