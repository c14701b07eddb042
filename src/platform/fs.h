#pragma once
// Path forming, folder creation, and files appended to.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// base, the platform's separator, part. No separator is added when base is empty (so the result
// is relative) or already ends in a slash or a backslash.
std::string path_join(std::string_view base, std::string_view part);

// True for a path that names the same entry whatever the current folder is: on POSIX one that
// begins with "/"; on Windows a drive and a separator ("C:\", "C:/") or two separators first (a
// network path "\\server\share", or "\\?\"). Any other path is taken from the current folder.
bool is_absolute_path(std::string_view path);

// The folder that holds the entry at `path`: the path up to its last separator, or the root
// itself for an entry in the root. Nothing for a path without a separator.
std::optional<std::string> parent_folder(std::string_view path);

// True when the entry's attributes can be read, following links: it exists and every folder on
// the way to it may be searched. Files and folders alike.
bool path_exists(const std::string& path);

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

// As create_dir_all, with the system's error text when the folder cannot be made (a file of
// that name in the way among the causes).
common::Result<void> make_dir_all(const std::string& path);

// Creates the file, or truncates it, and writes all bytes. Other processes may read, write or
// delete it meanwhile. The system's error text when it cannot be opened or written.
common::Result<void> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes the bytes to a new file that only this user may read or write. Safe in a folder that
// every user shares: it never writes through a symbolic link or into an entry it did not make;
// a regular file of this user's left at the path is removed first, anything else there is
// refused. Fails with the system error text, or kWriteZeroText when a write call wrote
// nothing; a file that was made stays then.
common::Result<void> write_private_file(const std::string& path,
                                        std::span<const std::uint8_t> bytes);

// Removes the file; false when it could not be removed.
bool remove_file(const std::string& path);

}  // namespace platform
