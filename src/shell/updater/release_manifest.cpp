/*
 * Turns a parsed JSON release manifest into a ReleaseManifest. read_release_manifest walks the
 * top-level members, handing each known one to take_text, take_url, read_version or read_platforms
 * and stopping at the first failure. After the walk it requires a version, parses pub_date, and
 * needs either a platforms map or a top-level url and signature. Error texts name the JSON value
 * found, through describe and float_text, and the type expected. ReleaseManifest::entry_for later
 * picks a platform's entry from whichever of the two forms was read.
 */
#include "shell/updater/release_manifest.h"

#include <charconv>
#include <string>

#include "common/debug_text.h"
#include "shell/web_url.h"

namespace shell::updater {
namespace {

using nlohmann::json;

// Names of expected types, as they appear after "expected" in the invalid-type messages.
constexpr std::string_view kManifestRecord = "struct UpdateManifest";
constexpr std::string_view kEntryRecord = "struct PlatformEntry";
constexpr std::string_view kString = "a string";
constexpr std::string_view kUrlString = "a string representing an URL";
constexpr std::string_view kMap = "a map";
constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
constexpr std::string_view kSignatureNotSet =
    "the `signature` field was not set on the updater response";
constexpr std::string_view kInvalidPubDate = "invalid value for `pub_date`: ";

// The shortest digits that read back as the same value, showing a decimal point or an exponent:
// 1.5, 2.0, 100.0, 1e300, 1e-7. Values from 1e-4 up to 1e16 are laid out plainly, the rest with
// an exponent, so everyday numbers read as written while huge and tiny ones stay short.
std::string float_text(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                     std::chars_format::scientific);  // "-1.25e+300"
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t mark = scientific.find('e');
  // A failed conversion, or text with no exponent such as that of a non-finite value, is returned
  // as written.
  if (written.ec != std::errc() || mark == std::string_view::npos) return std::string(scientific);
  const bool negative = scientific.front() == '-';
  std::string digits;
  // The sign and the decimal point are dropped, leaving only the significant digits: "-1.25e+300"
  // gives "125" with exponent 300.
  for (char c : scientific.substr(negative ? 1 : 0, mark - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  const int exponent = std::stoi(std::string(scientific.substr(mark + 1)));
  const int count = static_cast<int>(digits.size());

  std::string plain = negative ? "-" : "";
  // Every digit comes before the point: 100.0 is "1e+02", with digits "1" and exponent 2, so two
  // zeros and ".0" are appended, giving "100.0".
  if (exponent >= count - 1) {
    plain.append(digits).append(static_cast<std::size_t>(exponent - (count - 1)), '0');
    plain += ".0";
  } else if (exponent >= 0) {
    const auto whole = static_cast<std::size_t>(exponent + 1);
    plain.append(digits, 0, whole).append(".").append(digits, whole);
  } else {
    // A negative exponent: 0.00015 is "1.5e-04", giving "0.", three zeros, then "15".
    plain.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  }
  std::string exponential = negative ? "-" : "";
  exponential += digits.front();
  if (count > 1) exponential.append(".").append(digits, 1);
  exponential.append("e").append(std::to_string(exponent));
  // Exponent -4 still reads plainly ("0.00015"); -5 and below, or 16 and above, use the
  // exponential text, e.g. 1e-7 gives "1e-7".
  return exponent < -4 || exponent >= 16 ? exponential : plain;
}

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      // Integers print through dump, floats through float_text and strings quoted; arrays and
      // binary values read "sequence", and objects read "map".
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + common::debug_quoted_text(value.get_ref<const std::string&>());
    case json::value_t::array:
    case json::value_t::binary:
      return "sequence";
    case json::value_t::object:
    case json::value_t::discarded:
      return "map";
  }
  return "map";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

// A text member; null stands for absent where the member may be null.
enum class Nullable { No, Yes };

common::Result<std::optional<std::string>> take_text(const json& value, Nullable nullable,
                                                     std::string_view expected = kString) {
  // A null in a nullable member gives an empty optional, not a failure; in any other member, and
  // for any non-string, the result is an invalid-type failure naming `expected`.
  if (value.is_null() && nullable == Nullable::Yes) return std::optional<std::string>();
  if (!value.is_string()) return common::fail(invalid_type(value, expected));
  return std::optional<std::string>(value.get<std::string>());
}

// The address as the standard's serializer writes it, which is what the download asks for.
common::Result<std::optional<std::string>> take_url(const json& value, Nullable nullable) {
  auto text = take_text(value, nullable, kUrlString);
  // Failures and nulls pass through unchanged; only a text that is present is parsed.
  if (!text || !text->has_value()) return text;
  auto url = parse_web_url(**text);
  // The parser's message is followed by the quoted input.
  if (!url) return common::fail(url.error() + ": " + common::debug_quoted_text(**text));
  // The stored address is the parser's href, not the text as given.
  return std::optional<std::string>(std::move(url->href));
}

common::Result<PlatformEntry> read_entry(const json& value) {
  if (!value.is_object()) return common::fail(invalid_type(value, kEntryRecord));
  std::optional<std::string> url, signature;
  // Members other than url and signature are ignored.
  for (const auto& [name, member] : value.items()) {
    if (name == "signature") {
      auto text = take_text(member, Nullable::No);
      if (!text) return common::fail(std::move(text).error());
      signature = std::move(text).value();
    } else if (name == "url") {
      auto text = take_url(member, Nullable::No);
      if (!text) return common::fail(std::move(text).error());
      url = std::move(text).value();
    }
  }
  // url is checked first, so an entry lacking both reports url.
  if (!url) return common::fail(missing_field("url"));
  if (!signature) return common::fail(missing_field("signature"));
  return PlatformEntry{std::move(*url), std::move(*signature)};
}

common::Result<std::map<std::string, PlatformEntry>> read_platforms(const json& value) {
  std::map<std::string, PlatformEntry> entries;
  // nlohmann::json keeps object members ordered by key, so when several entries are bad, the one
  // reported is the first in key order.
  for (const auto& [key, member] : value.items()) {
    auto entry = read_entry(member);
    if (!entry) return common::fail(std::move(entry).error());
    entries.emplace(key, std::move(entry).value());
  }
  return entries;
}

common::Result<SemVer> read_version(const json& value) {
  auto text = take_text(value, Nullable::No);
  if (!text) return common::fail(std::move(text).error());
  std::string_view version = **text;
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  return parse_semver(version);
}

// Keeps the first failure of a chain of steps.
#define NUVRO_TAKE(target, expression)                         \
  do {                                                         \
    auto taken = (expression);                                 \
    if (!taken) return common::fail(std::move(taken).error()); \
    target = std::move(taken).value();                         \
  } while (false)

}  // namespace

const PlatformEntry* ReleaseManifest::entry_for(std::string_view key) const {
  // A platforms map, even an empty one, is the only source once present; otherwise the single
  // top-level entry serves every key, or null results when it is absent.
  if (!platforms) return download ? &*download : nullptr;
  // The key is copied into a std::string because the map's find takes its key type.
  const auto found = platforms->find(std::string(key));
  return found == platforms->end() ? nullptr : &found->second;
}

common::Result<ReleaseManifest> read_release_manifest(const json& document) {
  if (!document.is_object()) return common::fail(invalid_type(document, kManifestRecord));

  ReleaseManifest manifest;
  bool have_version = false;
  std::optional<std::string> pub_date, url, signature;
  for (const auto& [name, value] : document.items()) {
    // Object keys are distinct, so the two names can only clash by both being present, which the
    // flag catches.
    if (name == "name" || name == "version") {
      // "name" is the same field under another name: only one of them may be given.
      if (have_version) return common::fail("duplicate field `version`");
      NUVRO_TAKE(manifest.version, read_version(value));
      have_version = true;
    } else if (name == "notes") {
      NUVRO_TAKE(manifest.notes, take_text(value, Nullable::Yes));
    } else if (name == "platforms") {
      // A null platforms counts as absent, which makes the top-level url and signature required.
      if (value.is_null()) continue;
      if (!value.is_object()) return common::fail(invalid_type(value, kMap));
      NUVRO_TAKE(manifest.platforms, read_platforms(value));
    } else if (name == "pub_date") {
      // pub_date, url and signature are only collected here and are judged after the loop.
      NUVRO_TAKE(pub_date, take_text(value, Nullable::Yes));
    } else if (name == "signature") {
      NUVRO_TAKE(signature, take_text(value, Nullable::Yes));
    } else if (name == "url") {
      NUVRO_TAKE(url, take_url(value, Nullable::Yes));
    }
  }
  if (!have_version) return common::fail(missing_field("version"));

  // A null or missing pub_date leaves the date unset; a text must pass parse_rfc3339, and its
  // error is given after the fixed prefix.
  if (pub_date) {
    auto date = parse_rfc3339(*pub_date);
    if (!date) return common::fail(std::string(kInvalidPubDate) + date.error());
    manifest.pub_date = *date;
  }
  // With platforms present, the top-level url and signature are neither required nor kept, though
  // a bad url or a non-text signature has already failed in the loop.
  if (manifest.platforms) return manifest;

  // url is checked before signature, so a manifest lacking both reports url.
  if (!url) return common::fail(std::string(kUrlNotSet));
  if (!signature) return common::fail(std::string(kSignatureNotSet));
  manifest.download = PlatformEntry{std::move(*url), std::move(*signature)};
  return manifest;
}

}  // namespace shell::updater
