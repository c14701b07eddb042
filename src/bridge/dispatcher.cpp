#include "bridge/dispatcher.h"

#include <string_view>

#include "bridge/page_log.h"
#include "shell/app.h"
#include "shell/command_table.h"
#include "update/update_status.h"

namespace bridge {

namespace {

void run_log_js(shell::Invoke& call) {
  auto level = shell::take_string_arg(call, "level");
  if (!level) return call.responder.reject(level.error());
  auto message = shell::take_string_arg(call, "message");
  if (!message) return call.responder.reject(message.error());
  log_js(std::move(level.value()), std::move(message.value()));
  call.responder.resolve(nullptr);
}

void run_open_devtools(shell::Invoke& call) {
  auto window = shell::take_window(call);
  if (!window) return call.responder.reject(window.error());
  (void)window->open_devtools();  // a failure to open is neither answered nor logged
  call.responder.resolve(nullptr);
}

void run_app_version(shell::Invoke& call) {
  // The same constant object on every call: serialised once, so a call costs only the copy of
  // its answer's text.
  static const std::string answer = app_version().dump();
  call.responder.resolve_json_text(answer);
}

void run_update_status(shell::Invoke& call) {
  call.responder.resolve_json_text(update::to_json(update::update_status()).dump());
}

// The application's commands; the printing and update commands join as rows of their own.
constexpr shell::CommandRow kCommands[] = {
    {"app_version", run_app_version},
    {"log_js", run_log_js},
    {"open_devtools", run_open_devtools},
    {"update_status", run_update_status},
};

}  // namespace

bool dispatch_command(shell::Invoke& call) {
  return shell::run_command(kCommands, call.command, call);
}

}  // namespace bridge
