/*
 * Starts the program: prepares the web view's environment variables, registers the updater plugin,
 * the command dispatcher and the setup hook on a builder, builds the application context on a
 * thread with an 8 MiB stack, then builds and runs the app. Each start-up failure goes through
 * fatal, which prints the text to standard error and exits with code 101.
 */
#include "startup/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bridge/dispatcher.h"
#include "bridge/main_window.h"
#include "config/app_context.h"
#include "platform/thread.h"
#include "shell/app.h"
#include "shell/updater_plugin.h"
#include "startup/webview_env.h"

namespace startup {

namespace {

constexpr int kFailedStartup = 101;
constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;
constexpr const char* kConfigThreadName = "nuvro-config";

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::exit(kFailedStartup);
}

}  // namespace

void run() {
  run_with(config::build_app_context);
}

void run_with(const ContextBuilder& build_context) {
  // The environment is prepared first, while the main thread is still the only one.
  if (auto prepared = prepare_webview_environment(); !prepared) fatal(prepared.error());

  shell::Builder builder;
  builder.plugin(shell::updater_plugin())
      .invoke_handler(bridge::dispatch_command)
      .setup(bridge::setup_app);

  // Written by the config thread and read only after the join, so it needs no lock.
  std::optional<common::Result<shell::AppContext>> context;
  auto started = platform::run_on_thread_and_join(
      kConfigThreadName, kConfigThreadStack,
      [&context, &build_context, assets = config::embedded_asset_table()]() mutable {
        context.emplace(build_context(std::move(assets)));
      });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
  if (!context || !context->has_value()) {
    fatal("no se pudo crear el contexto de la aplicaci\u00f3n: " +
          (context ? context->error() : std::string("sin resultado")));
  }

  auto app = builder.build(std::move(context->value()));
  if (!app) fatal("No se pudo iniciar NUVRO Restaurant POS: " + app.error());
  app->run();
}

}  // namespace startup
