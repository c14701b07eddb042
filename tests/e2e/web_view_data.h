#pragma once
// Where a web view left its data on disk.

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// Every regular file below `folder`, relative to it; empty when the folder does not exist.
std::vector<std::string> files_below(const std::filesystem::path& folder);

// The files below `root` that hold a web view's site data (local storage, IndexedDB), relative
// to `root`, leaving out those below `except`. Site data, unlike the salt files an engine
// writes as soon as it starts, proves that a page's storage went there.
std::vector<std::string> site_data_files(const std::filesystem::path& root,
                                         const std::filesystem::path& except = {});

}  // namespace e2e
