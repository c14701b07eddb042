/*
 * Runs an update check. Settings are validated into an UpdaterConfig, and Updater::create pairs
 * them with the running version, the build target and the executable's folder. check copies those
 * values into a coroutine, which asks each endpoint in turn, with template variables filled in,
 * until one answers with a readable release manifest, a 204 or a fatal failure. select_update then
 * decides whether the manifest's release is newer and which download entry serves this platform.
 * When no manifest is found, the last remembered endpoint failure is the result.
 */
#include "shell/updater/updater.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/json_reading.h"
#include "common/text.h"
#include "platform/exe_path.h"
#include "platform/fs.h"
#include "shell/app.h"
#include "shell/semver.h"
#include "shell/updater/release_manifest.h"
#include "shell/url.h"
#include "shell/web_url.h"

namespace shell::updater {
namespace {

constexpr std::string_view kComponentName = "till-updater";
constexpr std::string_view kComponentVersion = "1.0.0";
constexpr std::string_view kSettingsKey = "updater";
constexpr std::string_view kHttpsScheme = "https";

constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
constexpr std::string_view kNoExtractPath = "Failed to determine updater package extract path.";
constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
constexpr std::string_view kDecodeError = "error decoding response body";
constexpr std::string_view kNoPlatformBefore = "None of the fallback platforms `";
constexpr std::string_view kNoPlatformAfter = "` were found in the response `platforms` object";
constexpr std::string_view kBadSettings = "updater settings: ";
constexpr std::string_view kNotHttps = "updater endpoint is not https: ";

constexpr std::string_view kAcceptJson = "Accept: application/json";
constexpr std::string_view kUserAgentHeader = "User-Agent: ";
constexpr long kMaxRedirects = 10;

// The address parser leaves braces of a path percent-encoded, so those forms come first.
struct TemplateVariable {
  std::string_view encoded;
  std::string_view plain;
};
constexpr TemplateVariable kCurrentVersion{"%7B%7Bcurrent_version%7D%7D", "{{current_version}}"};
constexpr TemplateVariable kTarget{"%7B%7Btarget%7D%7D", "{{target}}"};
constexpr TemplateVariable kArch{"%7B%7Barch%7D%7D", "{{arch}}"};
constexpr TemplateVariable kBundleType{"%7B%7Bbundle_type%7D%7D", "{{bundle_type}}"};

// Control bytes, DEL, every byte above 0x7F and "+" (which a query would read as a space).
std::string percent_encode_version(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // "1.0.0+build.5" becomes "1.0.0%2Bbuild.5", so the build metadata survives in a query string.
    if (byte <= 0x1F || byte >= 0x7F || c == '+') {
      out += '%';
      // High nibble, then low nibble, in upper case: byte 0xC3 gives "%C3".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// Renders the keys for the no-platform failure as ["linux-x86_64-deb", "linux-x86_64"].
std::string key_list_text(const std::vector<std::string>& keys) {
  std::string text = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"';
    text += keys[i];
    text += '"';
  }
  text += ']';
  return text;
}

std::string decode_error(std::string_view url) {
  std::string text(kDecodeError);
  text += " for url (";
  text += url;
  text += ')';
  return text;
}

bool offers_manifest(int status) {
  // 204 is excluded because run_check treats it as "no update" before any body is read.
  return status >= 200 && status < 300 && status != 204;
}

using CheckResult = common::Result<std::optional<Update>>;

}  // namespace

common::Result<UpdaterConfig> parse_updater_config(const nlohmann::ordered_json& settings) {
  const auto bad = [](std::string_view why) {
    return common::fail(std::string(kBadSettings) + std::string(why));
  };
  if (!settings.is_object()) return bad("not an object");
  UpdaterConfig config;
  // A missing "endpoints" leaves the list empty, which Updater::create later refuses; a missing
  // "pubkey" leaves an empty string.
  if (const auto endpoints = settings.find("endpoints"); endpoints != settings.end()) {
    if (!endpoints->is_array()) return bad("\"endpoints\" is not an array");
    for (const auto& endpoint : *endpoints) {
      if (!endpoint.is_string()) return bad("an endpoint is not a string");
      const auto& text = endpoint.get_ref<const std::string&>();
      auto url = parse_url(text);
      // Endpoints are parsed as written, before fill_endpoint_template runs; the filled address is
      // parsed again on every check.
      if (!url) return bad(text + ": " + url.error());
      // A non-https endpoint fails with its own prefix rather than "updater settings: ".
      if (url->scheme != kHttpsScheme) return common::fail(std::string(kNotHttps) + text);
      config.endpoints.push_back(text);
    }
  }
  if (const auto pubkey = settings.find("pubkey"); pubkey != settings.end()) {
    if (!pubkey->is_string()) return bad("\"pubkey\" is not a string");
    config.pubkey = pubkey->get<std::string>();
  }
  return config;
}

common::Result<UpdaterConfig> updater_config_of(const AppContext& context) {
  const auto& plugins = context.config.plugins;
  const auto entry = plugins.find(std::string(kSettingsKey));
  // A missing "updater" entry is not a failure here: the config comes back empty, and
  // Updater::create then fails for want of endpoints.
  if (entry == plugins.end()) return UpdaterConfig{};
  return parse_updater_config(entry->second);
}

std::string fill_endpoint_template(std::string_view endpoint, const SemVer& current,
                                   const UpdateTarget& target) {
  // Only the version is percent-encoded; target, arch and installer are inserted as they are.
  const std::string version = percent_encode_version(semver_text(current));
  const std::pair<TemplateVariable, std::string_view> values[] = {
      {kCurrentVersion, version},
      {kTarget, target.os},
      {kArch, target.arch},
      {kBundleType, target.installer},
  };
  std::string url(endpoint);
  // Encoded forms go first, so "/%7B%7Btarget%7D%7D/{{arch}}" with linux and x86_64 becomes
  // "/linux/x86_64" after both passes.
  for (const auto& [variable, value] : values) common::replace_all(url, variable.encoded, value);
  for (const auto& [variable, value] : values) common::replace_all(url, variable.plain, value);
  return url;
}

std::string Updater::user_agent() {
  return std::string(kComponentName) + "/" + std::string(kComponentVersion);
}

common::Result<Updater> Updater::create(const UpdaterConfig& config, const SemVer& current,
                                        UpdateTarget target) {
  // Checked before the executable path is looked up, so an application without endpoints always
  // fails with this text.
  if (config.endpoints.empty()) return common::fail(std::string(kNoEndpoints));
  auto exe = platform::current_exe_path();
  if (!exe) return common::fail(std::move(exe).error());
  auto folder = platform::parent_folder(*exe);
  if (!folder) return common::fail(std::string(kNoExtractPath));
  Updater updater;
  updater.config_ = config;
  updater.current_ = current;
  updater.target_ = std::move(target);
  updater.extract_path_ = std::move(*folder);
  return updater;
}

common::Result<Updater> Updater::for_app(const AppHandle& app) {
  auto config = updater_config_of(app.context());
  if (!config) return common::fail(std::move(config).error());
  // Uses the default target from build_update_target.
  return create(*config, app.context().package.version);
}

common::Result<std::optional<Update>> select_update(const ReleaseManifest& manifest,
                                                    const SemVer& current,
                                                    const UpdateTarget& target) {
  // An equal or older release gives nothing even when no platform key would match, so the platform
  // failure below only arises for newer releases.
  if (compare_semver(manifest.version, current) != std::strong_ordering::greater) {
    return std::optional<Update>();
  }
  const auto keys = platform_keys(target);
  // Keys are tried most specific first. In a manifest whose only key is "linux-x86_64", a deb
  // build misses "linux-x86_64-deb" and takes that entry. In the flat form, the first key already
  // finds the single download.
  for (const auto& key : keys) {
    const PlatformEntry* entry = manifest.entry_for(key);
    if (!entry) continue;
    return std::optional<Update>(Update{semver_text(manifest.version), manifest.notes,
                                        manifest.pub_date, entry->url, entry->signature});
  }
  return common::fail(std::string(kNoPlatformBefore) + key_list_text(keys) +
                      std::string(kNoPlatformAfter));
}

namespace {

// Parameters by value: a task starts only when awaited, by when the updater may be gone.
Task<CheckResult> run_check(UpdaterConfig config, SemVer current, UpdateTarget target,
                            AsyncRuntime& runtime) {
  std::optional<std::string> last_failure;
  std::optional<ReleaseManifest> manifest;
  for (const auto& endpoint : config.endpoints) {
    // The address asked for, and named in the failure texts, is the parser's serialisation.
    auto address = parse_web_url(fill_endpoint_template(endpoint, current, target));
    // An endpoint whose filled address does not parse ends the whole check; later endpoints are
    // not tried.
    if (!address) co_return common::fail(std::move(address).error());

    HttpRequest request;
    request.url = std::move(address->href);
    request.headers = {std::string(kAcceptJson),
                       std::string(kUserAgentHeader) + Updater::user_agent()};
    request.max_redirects = kMaxRedirects;
    // Only an answer that carries a manifest has its body read.
    request.on_head = [](const HttpResponseHead& head) { return offers_manifest(head.status); };
    auto answer = co_await runtime.fetch(std::move(request));
    if (!answer) {
      const HttpError& failure = answer.error();
      // Builder faults and unlisted kinds end the check at once; send and redirect faults are
      // remembered, and the next endpoint is tried.
      switch (failure.kind) {
        case HttpError::Kind::Builder:
          co_return common::fail(failure.message());
        case HttpError::Kind::Send:
        case HttpError::Kind::Redirect:
          last_failure = failure.message();
          continue;
        default:
          co_return common::fail(decode_error(failure.url));
      }
    }
    const int status = answer->head.status;
    // A 204 ends the check with no update even when earlier endpoints failed, because last_failure
    // is not consulted on this path.
    if (status == 204) co_return std::optional<Update>();
    // Other statuses move on without recording a failure, so an earlier failure text survives: a
    // send fault on one endpoint and a 404 on the next fails with the send fault's text.
    if (!offers_manifest(status)) continue;

    const auto document = common::read_json(answer->body);
    // Unparsable JSON is fatal, and the failure names the answer's effective address.
    if (!document) co_return common::fail(decode_error(answer->head.effective_url));
    auto read = read_release_manifest(document.value());
    if (!read) {
      // A well-formed body that is not a manifest is treated like a send fault: its text is
      // remembered and the next endpoint is tried.
      last_failure = std::move(read).error();
      continue;
    }
    manifest = std::move(read).value();
    // Clearing the remembered failure lets this success outweigh endpoints that failed before it.
    last_failure.reset();
    break;
  }
  if (last_failure) co_return common::fail(std::move(*last_failure));
  // Reached when every endpoint answered with a status outside 2xx and no failure was remembered.
  if (!manifest) co_return common::fail(std::string(kNoValidRelease));

  co_return select_update(*manifest, current, target);
}

}  // namespace

Task<CheckResult> Updater::check() const {
  return check(AsyncRuntime::shared());
}

Task<CheckResult> Updater::check(AsyncRuntime& runtime) const {
  return run_check(config_, current_, target_, runtime);
}

}  // namespace shell::updater
