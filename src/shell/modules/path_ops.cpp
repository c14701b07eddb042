/*
 * Carries out POSIX-style path operations as pure string work on "/" separators. normalize is the
 * core: join and resolve each build one string and pass it through normalize. basename and dirname
 * first drop trailing slashes, and extname works on basename's result.
 */
#include "shell/modules/path_ops.h"

namespace shell::path_ops {
namespace {

// The path without its trailing "/" run, except for a path that is nothing else.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  std::size_t at = 0;
  // Using <= lets the text after the last "/" be read as a segment. For "a/", "a" is read, then an
  // empty segment at 2, and then at becomes 3 and the loop ends.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(at, end - at);
    at = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." cancels the name before it but not a kept "..": "a/../.." gives "..", and "../../a"
      // stays as it is.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(segment);
      }
      continue;
    }
    kept.push_back(segment);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out.append(kept[i]);
  }
  // "a/.." folds to nothing and so becomes ".".
  if (out.empty()) out.push_back('.');
  // The check against out.back() keeps "/" from doubling; "./" comes out as "./".
  if (trailing && out.back() != '/') out.push_back('/');
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // A later absolute part is appended rather than restarting the path: ["a", "/b"] gives "a/b",
    // unlike resolve.
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view working_folder) {
  std::string resolved;
  bool absolute = false;
  // The walk runs from the last part back and stops after the first absolute one: ["/a", "/b",
  // "c"] gives "/b/c".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = it->front() == '/';
  }
  if (!absolute) {
    // With working folder "/w", ["x"] gives "/w/x".
    resolved = resolved.empty() ? std::string(working_folder)
                                : std::string(working_folder) + "/" + resolved;
  }
  // The trailing slash is trimmed here because normalize keeps it.
  return std::string(without_trailing_slashes(normalize(resolved)));
}

std::string basename(std::string_view path, std::string_view suffix) {
  path = without_trailing_slashes(path);
  // The root has no last segment.
  if (path == "/") return "";
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The length test keeps a name that equals the suffix whole: basename(".txt", ".txt") gives
  // ".txt".
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
    name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string dirname(std::string_view path) {
  path = without_trailing_slashes(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // "/a" gives "/".
  if (slash == 0) return "/";
  // The second trim handles doubled slashes: "a//b" splits at index 2, leaving "a/", which becomes
  // "a".
  return std::string(without_trailing_slashes(path.substr(0, slash)));
}

std::string extname(std::string_view path) {
  const std::string name = basename(path);
  const std::size_t dot = name.rfind('.');
  // ".bashrc" gives "", "a." gives "" and "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot + 1);
}

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

}  // namespace shell::path_ops
