#pragma once
// Path forming and folder creation.

#include <string>
#include <string_view>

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

}  // namespace platform
