#pragma once
// The state one running application shares between its App, its handles, its calls and its host.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/ipc.h"
#include "shell/runtime/runtime.h"

namespace shell {

// One message a page posted to the shell's transport, with what the engine says about its page.
struct PageMessage {
  std::string_view body;  // the JSON text the page-side script posted
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_uri;  // the engine's current address of the calling web view
  CallOrigin origin;          // what that address classifies as
  Responder responder;
};

struct AppShared {
  AppContext context;
  std::unique_ptr<Backend> backend;
  std::vector<Plugin> plugins;
  CommandHandler handler;
  SetupHook setup;
  std::string ipc_key;  // per run, from the system's secure random source
  std::weak_ptr<AppShared> self;
  // Set when the event loop is handed the thread; an exit asked for before that cannot wait for
  // the loop to carry it out.
  std::atomic<bool> loop_running{false};

  // The page-side scripts as the host installs them (the per-run key filled in).
  std::vector<std::string> page_api_scripts() const;

  // Main thread: key check, admission, hand-off to a module or the command handler.
  void handle_page_message(PageMessage message);
  // `document`: the address the calling document's script named, if it named one.
  void handle_call(Invoke call, std::optional<std::string_view> document, PageMessage& message);
};

// The placeholder for the per-run key in the first page-side script.
inline constexpr std::string_view kIpcKeyPlaceholder = "__TILL_IPC_KEY__";
// Scheme under which the host serves the embedded pages; its pages are the Local origin.
inline constexpr std::string_view kLocalScheme = "till";

}  // namespace shell
