/*
 * Keeps one update status record for the process and changes it only through setters, each run
 * under the store's mutex by with_record. A check goes from mark_update_checking to one of the
 * three record_ calls. An apply goes from mark_update_downloading to record_apply_failed. The
 * record_ setters and update_status return a copy taken under the lock, and
 * write_update_status_json renders such a copy as JSON.
 */
#include "update/update_status.h"

#include <utility>

#include "common/json_string.h"
#include "config/identity.h"

namespace update {

UpdateStateStore UPDATE_STATE;

namespace {

UpdateStatus initial_status() {
  UpdateStatus status;
  status.current_version = std::string(config::kVersion);
  return status;
}

// Runs `change` on the record under the store's mutex, filling an empty store first.
template <class Change>
auto with_record(UpdateStateStore& store, Change change) {
  std::lock_guard lock(store.mutex);
  // The first call of any kind, reader or setter, puts the initial record in, so current_version
  // is set before anything is returned.
  if (!store.record) store.record = initial_status();
  return change(*store.record);
}

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    common::append_json_string(out, *text);
  } else {
    out += "null";
  }
}

void append_flag(std::string& out, bool flag) {
  out += flag ? "true" : "false";
}

}  // namespace

void mark_update_checking(UpdateStateStore& store) {
  with_record(store, [](UpdateStatus& status) {
    status.checking = true;
    // A new check clears the last failure; available, version and notes keep their values until
    // the check ends.
    status.error.reset();
  });
}

UpdateStatus record_update_available(std::string version, std::optional<std::string> notes,
                                     UpdateStateStore& store) {
  return with_record(store, [&](UpdateStatus& status) {
    status.available = true;
    status.checking = false;
    status.version = std::move(version);
    status.notes = std::move(notes);
    status.error.reset();
    return snapshot_update_status(status);
  });
}

UpdateStatus record_no_update(UpdateStateStore& store) {
  return with_record(store, [](UpdateStatus& status) {
    status.available = false;
    status.checking = false;
    status.version.reset();
    status.notes.reset();
    status.error.reset();
    return snapshot_update_status(status);
  });
}

UpdateStatus record_check_failed(std::string error, UpdateStateStore& store) {
  return with_record(store, [&](UpdateStatus& status) {
    // A failed check leaves available, version and notes as the last successful check set them.
    status.checking = false;
    status.error = std::move(error);
    return snapshot_update_status(status);
  });
}

void mark_update_downloading(UpdateStateStore& store) {
  with_record(store, [](UpdateStatus& status) {
    // Only record_apply_failed clears this flag, so after a successful hand-over it stays true
    // until the process ends.
    status.downloading = true;
    status.error.reset();
  });
}

void record_apply_failed(const std::string& error, UpdateStateStore& store) {
  with_record(store, [&](UpdateStatus& status) {
    status.downloading = false;
    status.error = error;
  });
}

UpdateStatus update_status(UpdateStateStore& store) {
  return with_record(store,
                     [](const UpdateStatus& status) { return snapshot_update_status(status); });
}

UpdateStatus snapshot_update_status(const UpdateStatus& status) {
  return status;  // std::string copies own their bytes
}

std::string write_update_status_json(UpdateStatus status) {
  std::string out;
  // 128 bytes fit the fixed keys and short values; longer text simply grows the string.
  out.reserve(128);
  out += "{\"currentVersion\":";
  common::append_json_string(out, status.current_version);
  out += ",\"available\":";
  append_flag(out, status.available);
  out += ",\"version\":";
  append_optional_text(out, status.version);
  out += ",\"notes\":";
  append_optional_text(out, status.notes);
  out += ",\"checking\":";
  append_flag(out, status.checking);
  out += ",\"downloading\":";
  append_flag(out, status.downloading);
  out += ",\"error\":";
  append_optional_text(out, status.error);
  out.push_back('}');
  return out;
}

}  // namespace update
