#pragma once
// The shell's asset interface: the application's own pages, served under the local origin.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

class Assets {
 public:
  virtual ~Assets() = default;
  // Decompressed content in a buffer of its own; nothing when absent or undecodable.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every (key, stored bytes) pair; the bytes as stored (compressed).
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const = 0;
  // Content-security hashes for every page plus the page's own.
  virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

// The local origin's lookup order: the request path without a trailing "/", percent-decoded,
// without its leading "/" (empty means "index.html"); then the path, the path + ".html", the
// path + "/index.html" and "index.html", each looked up as "/" + candidate.
std::optional<std::vector<std::uint8_t>> resolve_local_asset(const Assets& assets,
                                                             std::string_view request_path);

}  // namespace shell
