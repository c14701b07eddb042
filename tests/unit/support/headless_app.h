#pragma once
// A whole application on the headless host: the real context, dispatcher and admission, with
// page messages delivered as the web-view host delivers them.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.h"
#include "config/app_context.h"
#include "config/asset_table.h"
#include "shell/app.h"
#include "shell/app_shared.h"
#include "shell/headless/headless_backend.h"

namespace testing_support {

struct Reply {
  bool answered = false;
  bool ok = false;
  nlohmann::ordered_json value;  // keeps the answer's key order
};

class HeadlessApp {
 public:
  // `adjust` changes the real context before the application is built from it.
  explicit HeadlessApp(std::string page_uri = "https://nuvro.example/restaurant-pos",
                       const std::function<void(shell::AppContext&)>& adjust = {}) {
    auto context = config::build_app_context(config::embedded_asset_table());
    if (!context) throw std::runtime_error(context.error());
    if (adjust) adjust(context.value());
    auto backend = std::make_unique<shell::HeadlessBackend>();
    backend_ = backend.get();
    shell::Builder builder;
    builder.invoke_handler(bridge::dispatch_command);
    auto app = builder.build(std::move(context.value()), std::move(backend));
    if (!app) throw std::runtime_error(app.error());
    app_.emplace(std::move(app.value()));
    shell::WindowConfig window;
    window.label = "main";
    window.url = std::move(page_uri);
    window.title = "NUVRO Restaurant POS 1.2.5";
    (void)backend_->create_window(window);
  }

  shell::HeadlessBackend& backend() { return *backend_; }
  shell::App& app() { return *app_; }
  const std::string& key() const { return app_->shared()->ipc_key; }
  void navigate(std::string uri) { backend_->window("main")->uri = std::move(uri); }

  const std::string& page_uri() { return backend_->window("main")->uri; }
  // A message as the page-side script of the document at `document` sends it: its keys in the
  // order the script writes them.
  std::string body_from(std::string_view document, std::string_view command,
                        const nlohmann::json& args) const {
    return nlohmann::ordered_json{{"k", key()}, {"u", document}, {"c", command}, {"a", args}}
        .dump();
  }
  std::string body(std::string_view command, const nlohmann::json& args) {
    return body_from(page_uri(), command, args);
  }
  std::string bytes_body(std::string_view command, std::string_view base64) {
    return nlohmann::ordered_json{{"k", key()}, {"u", page_uri()}, {"c", command}, {"b", base64}}
        .dump();
  }

  Reply post(std::string_view body, std::string_view window = "main") {
    auto reply = std::make_shared<Reply>();
    backend_->post_page_message(window, body, [reply](bool ok, std::string json) {
      reply->answered = true;
      reply->ok = ok;
      reply->value = nlohmann::ordered_json::parse(json);
    });
    backend_->run_pending();
    return *reply;
  }
  Reply call(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
    return post(body(command, args));
  }
  // For a command answered later, from another thread: waits up to `timeout` for the answer.
  Reply call_and_wait(std::string_view command, std::chrono::milliseconds timeout) {
    auto answer = std::make_shared<std::promise<Reply>>();
    auto arrived = answer->get_future();
    backend_->post_page_message(
        "main", body(command, nlohmann::json::object()), [answer](bool ok, std::string json) {
          answer->set_value({true, ok, nlohmann::ordered_json::parse(json)});
        });
    backend_->run_pending();
    if (arrived.wait_for(timeout) != std::future_status::ready) return Reply{};
    return arrived.get();
  }

 private:
  shell::HeadlessBackend* backend_ = nullptr;
  std::optional<shell::App> app_;
};

}  // namespace testing_support
