#pragma once
// Path forming, folder creation, and files appended to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// base, the platform's separator, part. No separator is added when base is empty (so the result
// is relative) or already ends in a slash or a backslash.
std::string path_join(std::string_view base, std::string_view part);

// Creates the folder and every missing folder above it. True when the folder exists afterwards,
// also when it existed before. Never throws.
bool create_dir_all(const std::string& path);

// A regular file held open for appending; closed when the last holder lets it go.
class AppendFile {
 public:
  // Creates the file when it is missing and never truncates it. Gives nothing for a path that
  // names anything but a regular file (a FIFO, a device, a socket): such a path is not waited on
  // and never written to.
  static std::optional<AppendFile> open_regular(const std::string& path);

  AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Every byte, at the end the file has when each piece is written, so another writer's bytes
  // can fall between two appends but never over them. False when a write fails.
  bool append(std::string_view bytes);

 private:
  explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
  void close();
  std::intptr_t handle_ = -1;  // the system's own handle of the open file
};

}  // namespace platform
