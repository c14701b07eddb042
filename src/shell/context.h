/*
 * Declares the plain data an application is built from: configuration, assets, icons, package
 * details, command authority and page scripts. `Builder::build` moves an `AppContext` into the
 * shared application state. It also hands the context's authority and page scripts to the
 * page-call router.
 */
#pragma once
// The value the shell builds the application from. Made once, never changed afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/acl.h"
#include "shell/assets.h"
#include "shell/semver.h"

namespace shell {

struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::string pattern = "brownfield";
  std::vector<std::string> capabilities;
  std::optional<nlohmann::json> headers;
};

struct AppConfig {
  // identity
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  // build
  std::optional<std::string> frontend_dist;
  std::optional<std::string> dev_url;
  // app
  std::vector<nlohmann::json> windows;
  std::optional<nlohmann::json> tray_icon;
  bool with_global_api = false;
  SecurityConfig security;
  // packaging
  std::vector<std::string> icons;
  // per-component settings, keyed by component name
  std::map<std::string, nlohmann::ordered_json> plugins;
};

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct AppContext {
  AppConfig config;
  // Owned by the context; the assets are read-only through this pointer.
  std::unique_ptr<const Assets> assets;
  std::optional<Image> default_window_icon;
  PackageDetails package;
  // Shared, read-only, with the page-call router, which receives this same pointer when the
  // application is built.
  std::shared_ptr<const CommandAuthority> authority;
  std::vector<std::string_view> page_scripts;  // constant texts, installed in this order
  std::optional<std::vector<std::uint8_t>> app_icon;
};

}  // namespace shell
