/*
 * Lists every regular file below a folder and picks out those whose path passes through a web
 * view's site-data folder or file. site_data_files walks the list from files_below, drops files
 * inside the optional excluded subtree and keeps those is_site_data accepts.
 */
#include "web_view_data.h"

#include <system_error>

namespace e2e {

namespace {

// Any path component can match, so a file nested deep inside an IndexedDB folder counts.
// IndexedDB.sqlite3 is matched by prefix.
bool is_site_data(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name == "IndexedDB" || name == "LocalStorage" || name == "localstorage.sqlite3" ||
        name.rfind("IndexedDB.sqlite3", 0) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> files_below(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // Any error ends the walk and keeps what was found so far, so a missing folder yields an empty
  // list.
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      files.push_back(std::filesystem::relative(it->path(), folder, ec).string());
    }
  }
  return files;
}

std::vector<std::string> site_data_files(const std::filesystem::path& root,
                                         const std::filesystem::path& except) {
  std::vector<std::string> found;
  for (const auto& file : files_below(root)) {
    if (!except.empty()) {
      std::error_code ec;
      const auto inside = std::filesystem::relative(root / file, except, ec);
      // A file is skipped when its path relative to `except` does not start with "..". With root
      // /a and except /a/b, file b/c gives "c" and is skipped, while file d gives "../d" and is
      // kept.
      if (!ec && !inside.empty() && inside.native().rfind("..", 0) != 0) continue;
    }
    if (is_site_data(file)) found.push_back(file);
  }
  return found;
}

}  // namespace e2e
