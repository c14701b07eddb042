/*
 * Exercises the updater's parts. These are mapping a target (os, arch, installer kind) to platform
 * keys, choosing an update from a manifest, filling endpoint templates, reading updater settings,
 * and building an Updater and running its check. select_update returns an expected that holds an
 * optional. An error means that no usable entry was found, and an empty optional means that the
 * offered version is not newer. The helpers below turn text into versions and manifests for the
 * tests.
 */
#include "shell/updater/updater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "shell/semver.h"

namespace {

using nlohmann::json;
using shell::updater::UpdateTarget;

// A Windows target with a known installer kind yields two keys, and the Linux one with kind
// "unknown" yields one.
const UpdateTarget kWindows{"windows", "x86_64", "nsis"};
const UpdateTarget kLinux{"linux", "x86_64", "unknown"};

// value() on a failed parse throws, which fails the test, so only valid version text may be
// passed.
shell::SemVer version(std::string_view text) {
  return shell::parse_semver(text).value();
}

// A manifest that fails to read records a failure, and then value() throws, so the calling test
// stops.
shell::updater::ReleaseManifest manifest(std::string_view text) {
  auto read = shell::updater::read_release_manifest(json::parse(text));
  EXPECT_TRUE(read) << read.error();
  return std::move(read).value();
}

TEST(UpdateTargetTest, KeysNameTheInstallerKindOnlyWhenItIsKnown) {
  using Keys = std::vector<std::string>;
  EXPECT_EQ(shell::updater::platform_keys(kWindows),
            (Keys{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(shell::updater::platform_keys(kLinux), Keys{"linux-x86_64"});

  // The test expects the build it runs in to be a Linux x86_64 one with no recorded installer
  // kind.
  const UpdateTarget built = shell::updater::build_update_target();
  EXPECT_EQ(built.os, "linux");
  EXPECT_EQ(built.arch, "x86_64");
  EXPECT_EQ(built.installer, "unknown");
  EXPECT_EQ(shell::updater::platform_keys(built), Keys{"linux-x86_64"});

  // installer_kind recognises only the lowercase names "nsis" and "msi". Empty, uppercase or other
  // text becomes "unknown".
  for (const auto& [recorded, kind] :
       std::vector<std::pair<std::string, std::string>>{{"nsis", "nsis"},
                                                        {"msi", "msi"},
                                                        {"", "unknown"},
                                                        {"NSIS", "unknown"},
                                                        {"exe", "unknown"}}) {
    EXPECT_EQ(shell::updater::installer_kind(recorded), kind) << recorded;
  }
}

// The error text lists the keys in the order that platform_keys tried them.
constexpr const char* kNoWindowsPlatform =
    "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in "
    "the response `platforms` object";

// Each entry's url and signature embed its key, so the chosen download shows which key won.
std::string per_platform(const std::string& version_text, const std::vector<std::string>& keys) {
  std::string text = "{\"version\":\"" + version_text + "\",\"notes\":\"Mejoras\",\"platforms\":{";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text += ',';
    text += "\"" + keys[i] + "\":{\"url\":\"https://nuvro.example/" + keys[i] +
            ".exe\",\"signature\":\"sig-" + keys[i] + "\"}";
  }
  return text + "}}";
}

TEST(SelectUpdateTest, PlatformKeysWithTheWindowsValues) {
  struct Case {
    std::string document;
    std::string url;  // empty: the failure below
    std::string failure;
  };
  // The nsis-qualified key is preferred over the plain one when both exist. Without it the plain
  // key is used. A key in another case or with another installer suffix does not match. A flat
  // document serves the Windows target too.
  const Case cases[] = {
      {per_platform("1.3.0", {"windows-x86_64", "windows-x86_64-nsis"}),
       "https://nuvro.example/windows-x86_64-nsis.exe", ""},
      {per_platform("1.3.0", {"windows-x86_64"}), "https://nuvro.example/windows-x86_64.exe", ""},
      {per_platform("1.3.0", {"Windows-x86_64"}), "", kNoWindowsPlatform},
      {per_platform("1.3.0", {"windows-x86_64-msi"}), "", kNoWindowsPlatform},
      {R"({"version":"v1.3.0","url":"https://nuvro.example/flat.exe","signature":"s"})",
       "https://nuvro.example/flat.exe", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    auto chosen = shell::updater::select_update(manifest(c.document), version("1.2.5"), kWindows);
    if (c.url.empty()) {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error(), c.failure);
      continue;
    }
    ASSERT_TRUE(chosen) << chosen.error();
    ASSERT_TRUE(chosen->has_value());
    EXPECT_EQ((*chosen)->version, "1.3.0");
    EXPECT_EQ((*chosen)->download_url, c.url);
  }
}

TEST(SelectUpdateTest, AVersionThatIsNotNewerIsNoUpdateWhateverThePlatforms) {
  // None of these is newer than 1.2.5: an equal version, a lower one, a pre-release of the same
  // version, and a lower one with build metadata. The platforms map is empty, yet no lookup error
  // appears, so the version comparison comes before the entry lookup.
  for (const char* offered : {"1.2.5", "1.2.4", "1.2.5-beta.1", "0.9.0+9"}) {
    SCOPED_TRACE(offered);
    auto chosen = shell::updater::select_update(manifest(per_platform(offered, {})),
                                                version("1.2.5"), kWindows);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_FALSE(chosen->has_value());
  }
  // 1.2.5+build.2 counts as newer than 1.2.5, so build metadata takes part in the comparison. The
  // chosen update keeps the full version text, the notes and the entry's signature.
  auto build = shell::updater::select_update(
      manifest(per_platform("1.2.5+build.2", {"linux-x86_64"})), version("1.2.5"), kLinux);
  ASSERT_TRUE(build) << build.error();
  ASSERT_TRUE(build->has_value());
  EXPECT_EQ((*build)->version, "1.2.5+build.2");
  EXPECT_EQ((*build)->notes, "Mejoras");
  EXPECT_EQ((*build)->signature, "sig-linux-x86_64");

  auto elsewhere = shell::updater::select_update(
      manifest(per_platform("1.3.0", {"windows-x86_64"})), version("1.2.5"), kLinux);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

TEST(FillEndpointTemplateTest, EncodedFormsFirstThenPlainOnes) {
  struct Case {
    const char* endpoint;
    const char* current;
    const char* filled;
  };
  // The percent-encoded placeholder forms are replaced as well as the plain ones. {{target}} gives
  // the os, {{bundle_type}} gives the installer kind, and "+" in the version becomes %2B. An
  // unknown placeholder stays as written, and a repeated one is replaced each time it occurs.
  const Case cases[] = {
      {"https://nuvro.example/docs/pos/latest.json", "1.2.5",
       "https://nuvro.example/docs/pos/latest.json"},
      {"https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
       "%7B%7Bbundle_type%7D%7D?v={{current_version}}",
       "1.2.5", "https://h/windows/x86_64/nsis?v=1.2.5"},
      {"https://h/{{target}}-{{arch}}/{{current_version}}/%7B%7Bcurrent_version%7D%7D", "1.2.5",
       "https://h/windows-x86_64/1.2.5/1.2.5"},
      // A plus sign would read as a space in a query.
      {"https://h/u?v={{current_version}}", "1.2.5-rc.1+build.7",
       "https://h/u?v=1.2.5-rc.1%2Bbuild.7"},
      {"https://h/{{unknown}}/{{target}}{{target}}", "1.2.5",
       "https://h/{{unknown}}/windowswindows"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::updater::fill_endpoint_template(c.endpoint, version(c.current), kWindows),
              c.filled)
        << c.endpoint;
  }
}

TEST(UpdaterConfigTest, EveryEndpointMustBeHttps) {
  // The settings are read from an ordered_json value, and the endpoints and pubkey come back as
  // they are written.
  auto good = shell::updater::parse_updater_config(nlohmann::ordered_json::parse(
      R"({"endpoints":["https://nuvro.example/docs/pos/latest.json"],"pubkey":"abc"})"));
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->endpoints,
            std::vector<std::string>{"https://nuvro.example/docs/pos/latest.json"});
  EXPECT_EQ(good->pubkey, "abc");

  // Each document is refused. The reasons are an http, ftp or relative endpoint, endpoints given
  // as a single string, a non-string entry, and a top-level array instead of an object.
  for (const char* settings : {
           R"({"endpoints":["http://nuvro.example/latest.json"],"pubkey":""})",
           R"({"endpoints":["https://nuvro.example/a","ftp://nuvro.example/b"],"pubkey":""})",
           R"({"endpoints":["/docs/pos/latest.json"],"pubkey":""})",
           R"({"endpoints":"https://nuvro.example/a","pubkey":""})",
           R"({"endpoints":[7],"pubkey":""})",
           R"([])",
       }) {
    EXPECT_FALSE(shell::updater::parse_updater_config(nlohmann::ordered_json::parse(settings)))
        << settings;
  }
}

TEST(UpdaterConfigTest, TheApplicationsSettingsHoldTheOneCompiledInEndpoint) {
  // The settings come from the asset table embedded in the binary, so this checks the shipped
  // configuration rather than a literal.
  auto context = config::build_app_context(config::embedded_asset_table());
  ASSERT_TRUE(context) << context.error();
  auto settings = shell::updater::updater_config_of(*context);
  ASSERT_TRUE(settings) << settings.error();
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_EQ(settings->endpoints[0], "https://nuvro.example/docs/pos/latest.json");
  // Only the key's length is checked, not its content.
  EXPECT_EQ(settings->pubkey.size(), 152u);
}

// The address with its variables filled in is read as the URL Standard reads it: an address it
// refuses ends the check with its reason, and the endpoints after it are not asked.
TEST(UpdaterCheckTest, AnAddressTheStandardRefusesEndsTheCheckWithItsReason) {
  const struct {
    const char* endpoint;
    const char* text;
  } cases[] = {
      {"/docs/pos/latest.json", "relative URL without a base"},
      {"nuvro.example/docs/pos/latest.json", "relative URL without a base"},
      {"https://{{target}} pos.example/latest.json", "invalid domain character"},
      {"https://nuvro.example:99999/latest.json", "invalid port number"},
      {"https://[::1/latest.json", "invalid IPv6 address"},
      {"https://nuvro.example.{{arch}}/latest.json", "invalid IPv4 address"},
  };
  shell::AsyncRuntime runtime(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // The arch is "1", so "nuvro.example.{{arch}}" fills to a host whose last label is a number.
    // The parser reads that as an IPv4 address, and it fails. The reason comes back bare, without
    // the address that the manifest errors quote.
    auto updater =
        shell::updater::Updater::create({{c.endpoint, "https://nuvro.example/never-asked"}, ""},
                                        version("1.2.5"), UpdateTarget{"linux", "1", "unknown"});
    ASSERT_TRUE(updater) << updater.error();
    // check runs on the runtime and block_on waits for it, using the single thread given to the
    // runtime.
    const auto checked = runtime.block_on(updater->check(runtime));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.text);
  }
}

TEST(UpdaterCreateTest, FailsWithoutEndpointsAndKeepsTheExecutablesFolder) {
  // The one-argument form leaves every setting empty, so creation fails on the endpoint list.
  auto none = shell::updater::Updater::create({}, version("1.2.5"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Updater does not have any endpoints set.");

  auto made = shell::updater::Updater::create({{"https://nuvro.example/x"}, ""}, version("1.2.5"));
  ASSERT_TRUE(made) << made.error();
  // NUVRO_BINARY_DIR is a build-defined string literal, so the expected folder is the tests folder
  // of the build tree.
  EXPECT_EQ(made->extract_path(), NUVRO_BINARY_DIR "/tests");
  EXPECT_EQ(shell::semver_text(made->current_version()), "1.2.5");
}

}  // namespace
