/*
 * Checks read_release_manifest, which turns a parsed JSON value into a release manifest or an
 * exact error text. Each test parses a literal with nlohmann::json and reads it. It then either
 * inspects the manifest's version, notes, pub_date and entry_for lookups, or compares the whole
 * error string. A flat document, with url and signature at the top level, answers entry_for with
 * one entry for every key, while a platforms map answers only its own keys. nlohmann::json keeps
 * object members sorted by name, so the failure table also pins down which of several problems is
 * reported first.
 */
#include "shell/updater/release_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using nlohmann::json;
using shell::updater::read_release_manifest;

// Flat form: url and signature sit at the top level and no platforms map is given, so the manifest
// has a single entry that every platform key shares.
constexpr std::string_view kFlat =
    R"({"version":"1.3.0","url":"https://nuvro.example/setup.exe","signature":"sig"})";

TEST(ReadReleaseManifest, FlatDocumentServesEveryKey) {
  const auto manifest = read_release_manifest(json::parse(kFlat));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(shell::semver_text(manifest->version), "1.3.0");
  EXPECT_FALSE(manifest->notes.has_value());
  EXPECT_FALSE(manifest->pub_date.has_value());
  EXPECT_FALSE(manifest->platforms.has_value());
  // Even a key that names no real platform gets the flat entry. entry_for returns a pointer, and
  // null would mean that the lookup found nothing.
  for (std::string_view key : {"windows-x86_64-nsis", "linux-x86_64", "anything"}) {
    const auto* entry = manifest->entry_for(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->url, "https://nuvro.example/setup.exe");
    EXPECT_EQ(entry->signature, "sig");
  }
}

TEST(ReadReleaseManifest, PerPlatformKeysMatchByteForByte) {
  // The member "extra" inside an entry is accepted and ignored, and member order inside an entry
  // does not matter. The leading "v" of the version is dropped when it is read.
  const auto manifest = read_release_manifest(json::parse(R"({
    "version": "v1.3.0", "notes": "Mejoras", "pub_date": "2026-11-28T09:30:00Z",
    "platforms": {
      "windows-x86_64": {"url": "https://nuvro.example/a.exe", "signature": "a", "extra": 1},
      "windows-x86_64-nsis": {"signature": "b", "url": "https://nuvro.example/b.exe"}
    }})"));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->notes, "Mejoras");
  ASSERT_TRUE(manifest->pub_date.has_value());
  // pub_date is read from its RFC 3339 text into separate fields, and only the year is checked
  // here.
  EXPECT_EQ(manifest->pub_date->year, 2026);
  ASSERT_NE(manifest->entry_for("windows-x86_64-nsis"), nullptr);
  EXPECT_EQ(manifest->entry_for("windows-x86_64-nsis")->signature, "b");
  EXPECT_EQ(manifest->entry_for("windows-x86_64")->url, "https://nuvro.example/a.exe");
  // Lookups are exact. A key that differs in case, one that is longer, or one that is a prefix of
  // a present key returns null rather than falling back to a near match.
  EXPECT_EQ(manifest->entry_for("Windows-x86_64"), nullptr);
  EXPECT_EQ(manifest->entry_for("windows-x86_64-msi"), nullptr);
  EXPECT_EQ(manifest->entry_for("windows"), nullptr);
}

// An address is kept as the URL Standard writes it back, which is what the download asks for.
TEST(ReadReleaseManifest, DownloadAddressesAreWrittenBackInStandardForm) {
  // The space in the path is stored percent-encoded as %20, because the address is kept in the
  // parser's serialised form.
  const auto flat = read_release_manifest(json::parse(
      R"({"version":"1.3.0","url":"https://nuvro.example/files/setup 1.3.0.exe","signature":"s"})"));
  ASSERT_TRUE(flat.has_value()) << flat.error();
  EXPECT_EQ(flat->entry_for("linux-x86_64")->url, "https://nuvro.example/files/setup%201.3.0.exe");

  // The top-level url is still read and parsed when a platforms map is present, but lookups use
  // only the map's entry.
  const auto per_platform = read_release_manifest(json::parse(R"({"version":"1.3.0",
      "url":"https://nuvro.example/unused file",
      "platforms":{"linux-x86_64":{"url":"HTTPS://Nuvro.Example:443\\a\\..\\b c.exe","signature":"s"}}})"));
  ASSERT_TRUE(per_platform.has_value()) << per_platform.error();
  // The JSON text "\\a\\..\\b" becomes the string \a\..\b. The parser treats backslashes as
  // slashes in an https URL, removes "a/..", lowercases the scheme and host, drops the default
  // port 443 and encodes the space.
  EXPECT_EQ(per_platform->entry_for("linux-x86_64")->url, "https://nuvro.example/b%20c.exe");
}

// Each case is a document head joined to a shared tail that supplies url and signature, so that
// only version and notes vary between cases.
TEST(ReadReleaseManifest, VersionAndNotesForms) {
  struct Case {
    std::string_view document;
    std::string_view version;
    std::optional<std::string_view> notes;
  };
  // The tail opens with a comma and closes the object, so every head must leave its object open.
  const std::string tail = R"(,"url":"https://h.example/s","signature":"s"})";
  // The cases show the following rules. One or two leading lowercase v's are dropped. Pre-release
  // and build parts are kept. "name" stands in for a missing version. Null notes read as absent,
  // while an empty string is kept as a present empty note. For a repeated version member, the
  // later 1.2.0 is the one read. Null pub_date or platforms and unknown members are ignored.
  const Case cases[] = {
      {R"({"version":"v1.3.0")", "1.3.0", std::nullopt},
      {R"({"version":"vv1.3.0")", "1.3.0", std::nullopt},
      {R"({"version":"1.3.0-rc.1+build.5")", "1.3.0-rc.1+build.5", std::nullopt},
      {R"({"name":"1.3.0")", "1.3.0", std::nullopt},
      {R"({"version":"1.3.0","notes":null)", "1.3.0", std::nullopt},
      {R"({"version":"1.3.0","notes":"")", "1.3.0", ""},
      {R"({"version":"1.3.0","notes":"a\nb")", "1.3.0", "a\nb"},
      {R"({"version":"9.9.9","version":"1.2.0")", "1.2.0", std::nullopt},
      {R"({"version":"1.3.0","pub_date":null,"platforms":null,"other":[1,{}])", "1.3.0",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(c.document) + tail;
    const auto manifest = read_release_manifest(json::parse(text));
    ASSERT_TRUE(manifest.has_value()) << text << ": " << manifest.error();
    EXPECT_EQ(shell::semver_text(manifest->version), c.version) << text;
    // notes is an optional string, so nullopt in a case means absent and "" means present and
    // empty.
    EXPECT_EQ(manifest->notes, c.notes) << text;
  }
}

// Error strings are compared in full, so wording, quoting and the order in which members are
// checked are all fixed by this table.
TEST(ReadReleaseManifest, FailuresGiveTheirExactText) {
  struct Case {
    std::string_view document;
    std::string_view error;
  };
  // Non-object documents name the JSON kind, and scalars are quoted: integers and floats in
  // backticks, strings with their escapes kept. An uppercase "V" is not stripped. "name" is an
  // alias for version, so having both is a duplicate, but {"name":"x",...} fails on "x" first
  // because "name" sorts before "version". Because nlohmann::json keeps members sorted,
  // {"version":"x","url":...} reports the url and not the version. At the top level a null url or
  // signature means "not set", but inside a platform entry null is a type error. Every platform
  // entry is checked, and in the last case "a" sorts first, so its integer url is reported before
  // anything in "b".
  const Case cases[] = {
      // not an object
      {"null", "invalid type: null, expected struct UpdateManifest"},
      {"true", "invalid type: boolean `true`, expected struct UpdateManifest"},
      {"130", "invalid type: integer `130`, expected struct UpdateManifest"},
      {"-4", "invalid type: integer `-4`, expected struct UpdateManifest"},
      {"1.5", "invalid type: floating point `1.5`, expected struct UpdateManifest"},
      {"2.0", "invalid type: floating point `2.0`, expected struct UpdateManifest"},
      {R"("a\"b")", "invalid type: string \"a\\\"b\", expected struct UpdateManifest"},
      {"[]", "invalid type: sequence, expected struct UpdateManifest"},
      // version
      {R"({"version":"V1.3.0","url":"https://h.example/s","signature":"s"})",
       "unexpected character 'V' while parsing major version number"},
      {R"({"version":"01.3.0","url":"https://h.example/s","signature":"s"})",
       "invalid leading zero in major version number"},
      {R"({"version":130,"url":"https://h.example/s","signature":"s"})",
       "invalid type: integer `130`, expected a string"},
      {R"({"version":null,"url":"https://h.example/s","signature":"s"})",
       "invalid type: null, expected a string"},
      {R"({"version":2.0})", "invalid type: floating point `2.0`, expected a string"},
      {R"({"version":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"version":[]})", "invalid type: sequence, expected a string"},
      {R"({"version":{}})", "invalid type: map, expected a string"},
      {R"({"name":"1.3.0","version":"1.3.0","url":"https://h.example/s","signature":"s"})",
       "duplicate field `version`"},
      {R"({"name":"x","version":"1.3.0"})",
       "unexpected character 'x' while parsing major version number"},
      {R"({"url":"https://h.example/s","signature":"s"})", "missing field `version`"},
      {R"({})", "missing field `version`"},
      // other members, in ascending order of their names
      {R"({"version":"1.3.0","notes":5})", "invalid type: integer `5`, expected a string"},
      {R"({"version":"1.3.0","pub_date":5})", "invalid type: integer `5`, expected a string"},
      {R"({"version":"1.3.0","signature":true})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"version":"1.3.0","url":1})",
       "invalid type: integer `1`, expected a string representing an URL"},
      {R"({"version":"1.3.0","platforms":"x"})", "invalid type: string \"x\", expected a map"},
      {R"({"version":"1.3.0","platforms":[]})", "invalid type: sequence, expected a map"},
      {R"({"version":"x","notes":5})", "invalid type: integer `5`, expected a string"},
      {R"({"version":"x","url":"/files/setup.exe"})",
       "relative URL without a base: \"/files/setup.exe\""},
      {R"({"version":"1.3.0","url":"a\"b\\c\td\re\nf\u001bg\u00e9"})",
       "relative URL without a base: \"a\\\"b\\\\c\\td\\re\\nf\\u{1b}g\u00e9\""},
      {R"({"version":"1.3.0","url":"https://nuvro example/setup.exe"})",
       "invalid domain character: \"https://nuvro example/setup.exe\""},
      {R"({"version":"1.3.0","url":"https://nuvro.example:8443x/setup.exe"})",
       "invalid port number: \"https://nuvro.example:8443x/setup.exe\""},
      // dates
      {R"({"version":"1.3.0","pub_date":"28/11/2026","url":"https://h.example/s","signature":"s"})",
       "invalid value for `pub_date`: the 'year' component could not be parsed"},
      {R"({"version":"1.3.0","pub_date":"2026-11-28T09:30:00","url":"https://h.example/s"})",
       "invalid value for `pub_date`: the 'offset hour' component could not be parsed"},
      // forms
      {R"({"version":"1.3.0","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.3.0","url":null,"signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.3.0","url":"https://h.example/s"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.3.0","url":"https://h.example/s","signature":null})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.3.0","url":"/rel","platforms":{}})",
       "relative URL without a base: \"/rel\""},
      {R"({"version":"1.3.0","signature":1,"platforms":{}})",
       "invalid type: integer `1`, expected a string"},
      // platform entries, every one of them
      {R"({"version":"1.3.0","platforms":{
          "linux-x86_64":{"url":"https://h.example/s","signature":"s"},
          "windows-x86_64":{"url":"https://h.example/s"}}})",
       "missing field `signature`"},
      {R"({"version":"1.3.0","platforms":{"a":{}}})", "missing field `url`"},
      {R"({"version":"1.3.0","platforms":{"a":{"signature":"s"}}})", "missing field `url`"},
      {R"({"version":"1.3.0","platforms":{"a":"x"}})",
       "invalid type: string \"x\", expected struct PlatformEntry"},
      {R"({"version":"1.3.0","platforms":{"a":null}})",
       "invalid type: null, expected struct PlatformEntry"},
      {R"({"version":"1.3.0","platforms":{"a":{"url":null,"signature":"s"}}})",
       "invalid type: null, expected a string representing an URL"},
      {R"({"version":"1.3.0","platforms":{"a":{"url":"https://h.example/s","signature":null}}})",
       "invalid type: null, expected a string"},
      {R"({"version":"1.3.0","platforms":{"a":{"url":"setup.exe","signature":"s"}}})",
       "relative URL without a base: \"setup.exe\""},
      {R"({"version":"1.3.0","platforms":{"a":{"url":"https://[::1/s","signature":"s"}}})",
       "invalid IPv6 address: \"https://[::1/s\""},
      {R"({"version":"1.3.0","platforms":{"b":{"url":"x"},"a":{"url":5}}})",
       "invalid type: integer `5`, expected a string representing an URL"},
  };
  for (const Case& c : cases) {
    const auto manifest = read_release_manifest(json::parse(c.document));
    // Every case must fail, and the error is compared only after that check holds.
    ASSERT_FALSE(manifest.has_value()) << c.document;
    EXPECT_EQ(manifest.error(), c.error) << c.document;
  }
}

// The shortest digits that read back as the same number: plain from 1e-4 up to 1e16, with an
// exponent beyond; never "+" or a leading zero in the exponent.
TEST(ReadReleaseManifest, AFloatingPointValueIsDescribedInItsShortestForm) {
  // Whole numbers keep a ".0". Plain digits run from 1e-4 up to 1e15 ("1e15" gives
  // "1000000000000000.0"), "1e16" switches to exponent form, and "0.00001" becomes "1e-5".
  // 18446744073709551616 is one past the largest 64-bit unsigned value, so nlohmann::json stores
  // it as a double, which prints as 1.8446744073709552e19.
  const struct {
    std::string_view number;
    std::string_view written;
  } cases[] = {
      {"1e300", "1e300"},
      {"1E+300", "1e300"},
      {"1e-7", "1e-7"},
      {"1.5", "1.5"},
      {"2.0", "2.0"},
      {"2e0", "2.0"},
      {"-0.0", "-0.0"},
      {"0.5", "0.5"},
      {"0.1", "0.1"},
      {"12.0", "12.0"},
      {"123.456", "123.456"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"100.0", "100.0"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e16"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-5"},
      {"0.001", "0.001"},
      {"-2.5e10", "-25000000000.0"},
      {"-2.5e20", "-2.5e20"},
      {"1.25e-300", "1.25e-300"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"5e-324", "5e-324"},
      {"18446744073709551616", "1.8446744073709552e19"},
  };
  for (const auto& c : cases) {
    // A bare number as the version fails with a type error before any missing url or signature is
    // noticed, so a one-member document is enough.
    const std::string document = "{\"version\":" + std::string(c.number) + "}";
    const auto manifest = read_release_manifest(json::parse(document));
    ASSERT_FALSE(manifest.has_value()) << document;
    EXPECT_EQ(manifest.error(),
              "invalid type: floating point `" + std::string(c.written) + "`, expected a string")
        << document;
  }
}

}  // namespace
