#pragma once
// The application's own pages, compiled in brotli-compressed and served under the local origin.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.h"

namespace config {

class AssetTable final : public shell::Assets {
 public:
  // Key ("/" + path below the frontend folder) to the stored brotli stream. Both must refer to
  // data that outlives the table; nothing is copied.
  using Entries = std::map<std::string_view, std::span<const std::uint8_t>, std::less<>>;

  explicit AssetTable(Entries entries) : entries_(std::move(entries)) {}

  // Exact, case-sensitive key match; decompressed afresh on every call.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const override;
  // The till's pages carry no content-security hashes.
  std::vector<std::string> csp_hashes(std::string_view key) const override;

 private:
  Entries entries_;
};

// The table compiled into the program: "/index.html", the placeholder page.
AssetTable embedded_asset_table();

}  // namespace config
