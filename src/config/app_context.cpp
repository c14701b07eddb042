#include "config/app_context.h"

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/build_values.h"
#include "config/capability_table.h"
#include "config/default_icon.h"
#include "config/identity.h"
#include "config/manifests.h"
#include "config/page_scripts.h"
#include "platform/icon_metrics.h"
#include "shell/updater/updater.h"

namespace config {
namespace {

constexpr std::string_view kFrontendFolder = "../ui";
constexpr std::string_view kPackagedIcon = "icons/icon.ico";
constexpr std::string_view kUpdaterPlugin = "updater";

// Keys in insertion order, which is also ascending order: "endpoints", then "pubkey".
nlohmann::ordered_json updater_settings() {
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  settings["endpoints"] = nlohmann::ordered_json::array({std::string(update_endpoint())});
  settings["pubkey"] = std::string(update_pubkey());
  return settings;
}

}  // namespace

common::Result<shell::AppContext> build_app_context(AssetTable assets) {
  shell::AppConfig app;
  app.product_name = std::string(kProductName);
  app.version = std::string(kVersion);
  app.identifier = std::string(kIdentifier);

  // Pages come from the embedded table only; there is no development server.
  app.frontend_dist = std::string(kFrontendFolder);

  // Everything else stays at its empty default: no windows (the setup hook makes the only one),
  // no tray, no content security policy. The global API carries core.invoke, through which the
  // bridge script reaches the application.
  app.with_global_api = true;

  app.icons = {std::string(kPackagedIcon)};

  // The updater reads its settings here, at start-up, so an endpoint that is not https stops the
  // application before any check could ask it.
  auto updater = updater_settings();
  if (auto checked = shell::updater::parse_updater_config(updater); !checked) {
    return common::fail(std::move(checked).error());
  }
  app.plugins.emplace(std::string(kUpdaterPlugin), std::move(updater));

  shell::AppContext context;
  context.config = std::move(app);
  context.assets = std::make_unique<const AssetTable>(std::move(assets));
  context.default_window_icon = load_default_window_icon(platform::system_icon_size());

  auto version = shell::parse_semver(kVersion);
  if (!version) return common::fail(std::move(version).error());
  context.package = shell::PackageDetails{
      std::string(kProductName), std::move(version).value(), std::string(kPackageAuthors),
      std::string(kPackageDescription), std::string(kPackageName)};

  shell::ManifestTable manifests = build_manifest_table();
  auto capabilities = build_capability_table(manifests, maker_host());
  if (!capabilities) return common::fail(std::move(capabilities).error());
  context.authority = std::make_shared<const shell::CommandAuthority>(
      shell::CommandAuthority{std::move(manifests), std::move(capabilities).value()});

  context.page_scripts = page_api_scripts();
  return context;
}

}  // namespace config
