#pragma once
// One page call as the shell hands it to a command handler, and the one-shot channel that
// answers it. Answers may be given from any thread; the transport carries them to the page.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/acl.h"
#include "shell/app_handle.h"

namespace shell {

struct Payload {
  enum class Kind { Json, Bytes };
  Kind kind = Kind::Json;
  nlohmann::json json;              // Kind::Json
  std::vector<std::uint8_t> bytes;  // Kind::Bytes
};

class Responder {
 public:
  // Gets (resolved?, the answer as JSON text). Called at most once, from any thread.
  using Sink = std::function<void(bool ok, std::string json_text)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(const nlohmann::json& value) const;
  void reject(const nlohmann::json& value) const;
  // Already serialised JSON text; saves a round through nlohmann::json on hot paths.
  void resolve_json_text(std::string json_text) const;

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    std::atomic<bool> answered{false};
    Sink sink;
  };
  void send(bool ok, std::string json_text) const;
  std::shared_ptr<State> state_;  // shared, so that whichever copy answers first answers for all
};

struct Invoke {
  std::string command;
  Payload args;
  std::string webview_label;
  AdmittedGrants grants;
  // The window of the calling web view, through which "app" and "window" are taken. Its label is
  // empty when the web view is in no window.
  Window window;
  Responder responder;
};

// Argument extraction with the shell's rejection texts (a JSON string each).
common::Result<std::string, nlohmann::json> take_string_arg(const Invoke& call,
                                                            std::string_view key);
AppHandle take_app(const Invoke& call);
common::Result<Window, nlohmann::json> take_window(const Invoke& call);

}  // namespace shell
