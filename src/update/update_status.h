#pragma once
// The process-wide update status that the page reads through update_status.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace update {

struct UpdateStatus {
  std::string current_version;
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  bool checking = false;
  bool downloading = false;
  std::optional<std::string> error;
};

// Keys in the record's own order: "currentVersion", "available", "version", "notes",
// "checking", "downloading", "error".
nlohmann::ordered_json to_json(const UpdateStatus& status);

// A copy of the status; the lock is held only while copying.
UpdateStatus update_status();

}  // namespace update
