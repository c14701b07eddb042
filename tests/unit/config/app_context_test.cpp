/*
 * Builds the application context once from the embedded asset table and checks what it holds. That
 * covers identity and version, page settings, security settings, the single updater plugin entry
 * and package metadata. It also covers the stored asset table, the default window icon, the
 * command authority and the page scripts. One shared context is created in SetUpTestSuite and
 * deleted in TearDownTestSuite, and the tests only read it.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config/manifests.h"
#include "config/page_scripts.h"

namespace {

// Reads the whole file in binary mode so line endings compare byte for byte; a file that cannot be
// opened yields an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Built once: the context is a constant of the process, as in the till.
class AppContextTest : public ::testing::Test {
 protected:
  // The built value is moved into a heap object that context_ owns until TearDownTestSuite; if the
  // build fails, the assertion returns before context_ is set.
  static void SetUpTestSuite() {
    auto built = config::build_app_context(config::embedded_asset_table());
    ASSERT_TRUE(built.has_value()) << built.error();
    context_ = new shell::AppContext(std::move(built).value());
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  // Dereferences context_, so this is only usable between suite setup and teardown.
  const shell::AppContext& context() const { return *context_; }

 private:
  static shell::AppContext* context_;
};
shell::AppContext* AppContextTest::context_ = nullptr;

TEST_F(AppContextTest, Identity) {
  const auto& app = context().config;
  EXPECT_EQ(app.product_name, "NUVRO Restaurant POS");
  EXPECT_EQ(app.version, "1.2.5");
  EXPECT_EQ(app.identifier, "com.nuvro.restaurantpos");
  EXPECT_FALSE(app.main_binary_name.has_value());
}

TEST_F(AppContextTest, PagesComeFromTheEmbeddedFolderWithTheGlobalApi) {
  const auto& app = context().config;
  EXPECT_EQ(app.frontend_dist, "../ui");
  EXPECT_FALSE(app.dev_url.has_value());
  EXPECT_TRUE(app.windows.empty());
  EXPECT_FALSE(app.tray_icon.has_value());
  EXPECT_TRUE(app.with_global_api);
  EXPECT_EQ(app.icons, std::vector<std::string>{"icons/icon.ico"});
}

TEST_F(AppContextTest, SecurityHasNoPolicyAndNoCapabilitiesOfItsOwn) {
  const auto& security = context().config.security;
  EXPECT_FALSE(security.csp.has_value());
  EXPECT_FALSE(security.dev_csp.has_value());
  EXPECT_FALSE(security.dangerous_disable_asset_csp_modification);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_FALSE(security.asset_protocol_enabled);
  EXPECT_TRUE(security.asset_protocol_scope.empty());
  EXPECT_EQ(security.pattern, "brownfield");
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_FALSE(security.headers.has_value());
}

// dump() with no indent gives compact text in the json object's own key order, so the expected
// string pins both the keys' order and their values.
TEST_F(AppContextTest, UpdaterIsTheOnlyComponentAndSerialisesInOrder) {
  const auto& plugins = context().config.plugins;
  ASSERT_EQ(plugins.size(), 1u);
  ASSERT_EQ(plugins.begin()->first, "updater");
  EXPECT_EQ(plugins.begin()->second.dump(),
            "{\"endpoints\":[\"https://nuvro.example/docs/pos/latest.json\"],\"pubkey\":\""
            "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDgxRjVDRDI0NjBFNjI5NzUKUldSMUtl"
            "WmdKTTMxZ2ZWekhhUCt2ZWYydC9CM1hEdGltc0l3K28yYUJyOGdDNEdwUFRhL3lxTGYK\"}");
}

// The version is stored as numeric fields with empty pre-release and build parts, matching the
// 1.2.5 string of the config.
TEST_F(AppContextTest, PackageCarriesTheSameVersion) {
  const auto& package = context().package;
  EXPECT_EQ(package.name, "NUVRO Restaurant POS");
  EXPECT_EQ(package.version.major, 1u);
  EXPECT_EQ(package.version.minor, 2u);
  EXPECT_EQ(package.version.patch, 5u);
  EXPECT_TRUE(package.version.pre.empty());
  EXPECT_TRUE(package.version.build.empty());
  EXPECT_EQ(package.authors, "Vantrelo");
  EXPECT_EQ(package.description, "NUVRO Restaurant POS - envoltorio Windows");
  EXPECT_EQ(package.crate_name, "nuvro-pos-desktop");
}

// Equal data pointers show the context's table still views the program's constant bytes, as the
// comment below says. 379 is the size of the decompressed page.
TEST_F(AppContextTest, AssetTableIsStoredAsMovedIn) {
  ASSERT_NE(context().assets, nullptr);
  const auto entries = context().assets->iter();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "/index.html");
  // Still the program's constant bytes, not a copy.
  EXPECT_EQ(entries[0].second.data(), config::embedded_asset_table().iter()[0].second.data());
  const auto page = context().assets->get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->size(), 379u);
}

// The rgba buffer holds 4 bytes per pixel: 32 * 32 * 4 = 4096.
TEST_F(AppContextTest, DefaultWindowIconIsThirtyTwoPixelsRgba) {
  const auto& icon = context().default_window_icon;
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  EXPECT_FALSE(context().app_icon.has_value());
}

// allowed is ordered by name, so begin() and rbegin() give its first and last rows in byte order.
TEST_F(AppContextTest, CommandAuthorityHoldsTheCatalogueAndTheTable) {
  ASSERT_NE(context().authority, nullptr);
  const auto& authority = *context().authority;
  EXPECT_TRUE(authority.manifests.contains(std::string(config::kAppManifest)));
  EXPECT_TRUE(authority.manifests.contains(std::string(config::kCoreManifest)));
  const auto& table = authority.capabilities;
  ASSERT_FALSE(table.allowed.empty());
  EXPECT_EQ(table.allowed.begin()->first, "app_version");
  EXPECT_EQ(table.allowed.rbegin()->first, "update_status");
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.has_app_manifest);
}

// Order matters: the shell API script comes first, then the updater script, each equal byte for
// byte to its resource file.
TEST_F(AppContextTest, PageScriptsAreTheShellApiThenTheUpdater) {
  const auto& scripts = context().page_scripts;
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], read_text(NUVRO_SOURCE_DIR "/resources/till_api.js"));
  EXPECT_EQ(scripts[1], read_text(NUVRO_SOURCE_DIR "/resources/till_updater.js"));
  EXPECT_EQ(config::bridge_script(), read_text(NUVRO_SOURCE_DIR "/resources/bridge.js"));
}

}  // namespace
