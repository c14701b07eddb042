#pragma once
// Path forming and folder creation.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// base, the platform's separator, part. No separator is added when base is empty (so the result
// is relative) or already ends in a slash or a backslash.
std::string path_join(std::string_view base, std::string_view part);

// True when the entry's attributes can be read, following links: it exists and every folder on
// the way to it may be searched. Files and folders alike.
bool path_exists(const std::string& path);

// Creates the folder and every missing folder above it. True when the folder exists afterwards,
// also when it existed before. Never throws.
bool create_dir_all(const std::string& path);

// As create_dir_all, with the system's error text when the folder cannot be made (a file of
// that name in the way among the causes).
common::Result<void> make_dir_all(const std::string& path);

// Creates the file, or truncates it, and writes all bytes. Other processes may read, write or
// delete it meanwhile. The system's error text when it cannot be opened or written.
common::Result<void> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Copies the file `from` over `to`, replacing any file there; `to` gets the rights of `from`.
common::Result<void> copy_file_over(const std::string& from, const std::string& to);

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
