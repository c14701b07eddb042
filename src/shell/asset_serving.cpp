#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "shell/assets.h"

namespace shell {

std::optional<std::vector<std::uint8_t>> resolve_local_asset(const Assets& assets,
                                                             std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  // A "%" not followed by two hex digits stays as it is, so a request with a stray percent sign
  // still finds its page instead of failing.
  std::string path = common::percent_decode(request_path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                 "index.html"};
  for (const std::string& candidate : candidates) {
    if (auto content = assets.get("/" + candidate)) return content;
  }
  return std::nullopt;
}

}  // namespace shell
