#include "update/update_status.h"

#include <mutex>

#include "config/identity.h"

namespace update {

namespace {

UpdateStatus initial_status() {
  UpdateStatus status;
  status.current_version = std::string(config::kVersion);
  return status;
}

struct UpdateState {
  std::mutex mutex;
  UpdateStatus status = initial_status();
};

UpdateState& update_state() {
  static UpdateState state;  // created on first use
  return state;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["currentVersion"] = status.current_version;
  out["available"] = status.available;
  out["version"] = optional_text(status.version);
  out["notes"] = optional_text(status.notes);
  out["checking"] = status.checking;
  out["downloading"] = status.downloading;
  out["error"] = optional_text(status.error);
  return out;
}

UpdateStatus update_status() {
  auto& state = update_state();
  std::lock_guard lock(state.mutex);
  return state.status;
}

}  // namespace update
