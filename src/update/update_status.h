#pragma once
// The process-wide update status: what the last check found, whether a check or a download is
// under way, and the last failure. Every operation takes the store's mutex for its own change
// (and copy) only, so a reader never waits behind network or file work.

#include <mutex>
#include <optional>
#include <string>

namespace update {

struct UpdateStatus {
  std::string current_version;
  bool available = false;
  std::optional<std::string> version;  // present exactly when available
  std::optional<std::string> notes;    // none whenever not available
  bool checking = false;
  bool downloading = false;
  std::optional<std::string> error;
};

// Empty until the first operation takes its mutex, which puts the initial record in it.
struct UpdateStateStore {
  std::mutex mutex;
  std::optional<UpdateStatus> record;
};

// Not declared constinit: the std::mutex of mingw-w64's thread model has no constant
// constructor. Where it has one (glibc) the store is still constant-initialized.
extern UpdateStateStore UPDATE_STATE;

// The setters. The store defaults to UPDATE_STATE; tests hand in one of their own.
void mark_update_checking(UpdateStateStore& store = UPDATE_STATE);
UpdateStatus record_update_available(std::string version, std::optional<std::string> notes,
                                     UpdateStateStore& store = UPDATE_STATE);
UpdateStatus record_no_update(UpdateStateStore& store = UPDATE_STATE);
UpdateStatus record_check_failed(std::string error, UpdateStateStore& store = UPDATE_STATE);
void mark_update_downloading(UpdateStateStore& store = UPDATE_STATE);
// The caller keeps `error` (it rejects its command with it); the record stores a copy.
void record_apply_failed(const std::string& error, UpdateStateStore& store = UPDATE_STATE);

// The status read behind the update_status command: a copy, changing nothing.
UpdateStatus update_status(UpdateStateStore& store = UPDATE_STATE);

UpdateStatus snapshot_update_status(const UpdateStatus& status);

// One compact JSON object with the seven keys "currentVersion", "available", "version",
// "notes", "checking", "downloading", "error" in that order, none written as null. Cannot fail.
std::string write_update_status_json(UpdateStatus status);

}  // namespace update
