/*
 * Checks how shell::resolve_local_asset maps a request path to asset bytes. It first drops a
 * trailing slash and turns "" or "/" into "/index.html". It then asks the table for the path, the
 * path with ".html" added, the path's "/index.html", and finally "/index.html", and returns the
 * first hit. RecordingAssets serves fixed texts and logs every key it is asked for, so the lookup
 * order can be checked, and served() turns the result into text or "<not found>".
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"

namespace {

using Pages = std::map<std::string, std::string>;

// Serves fixed texts and remembers which keys were asked for, in order.
class RecordingAssets final : public shell::Assets {
 public:
  explicit RecordingAssets(Pages pages) : pages_(std::move(pages)) {}

  // Logs the key before looking it up, so misses are recorded as well as hits; a hit returns the
  // text's bytes.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    asked.emplace_back(key);
    const auto page = pages_.find(std::string(key));
    if (page == pages_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(page->second.begin(), page->second.end());
  }
  // Empty answers; the tests below observe only get().
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const override {
    return {};
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

  // Mutable because get() is const; holds every key asked, in the order asked.
  mutable std::vector<std::string> asked;

 private:
  Pages pages_;
};

std::string served(const shell::Assets& assets, std::string_view path) {
  const auto content = shell::resolve_local_asset(assets, path);
  return content ? std::string(content->begin(), content->end()) : "<not found>";
}

// Unknown, differently cased, wrongly escaped and doubled-slash paths all end on the embedded
// table's "/index.html" page, which is read back through get() as the expected text.
TEST(ResolveLocalAsset, EveryPathOfTheEmbeddedTableServesThePage) {
  const auto table = config::embedded_asset_table();
  const auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string expected(page->begin(), page->end());
  for (std::string_view path : {"", "/", "/index.html", "/index", "/index/", "/INDEX.HTML",
                                "/unknown", "/a/b/c.js", "/%69ndex.html", "/%", "/%zz", "//"}) {
    EXPECT_EQ(served(table, path), expected) << "path \"" << path << "\"";
  }
}

// An empty table makes every candidate miss, so asked records the whole sequence. For "" and "/"
// the first candidate is "/index.html" itself, so it is asked twice.
TEST(ResolveLocalAsset, TriesCandidatesInOrder) {
  struct Case {
    std::string_view path;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"/docs", {"/docs", "/docs.html", "/docs/index.html", "/index.html"}},
      {"/docs/", {"/docs", "/docs.html", "/docs/index.html", "/index.html"}},
      {"/", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
      {"", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
  };
  for (const Case& c : cases) {
    RecordingAssets assets(Pages{});
    EXPECT_EQ(served(assets, c.path), "<not found>");
    EXPECT_EQ(assets.asked, c.asked) << "path \"" << c.path << "\"";
  }
}

// Escapes are decoded before lookup ("/a%20b" finds "/a b", and "%2F" and "%2f" both give "/"),
// while a bare "%" or an invalid "%4g" stays literal. Matching is case-sensitive, so "/About"
// falls back to the root page.
TEST(ResolveLocalAsset, ServesTheFirstCandidateTheTableHolds) {
  const RecordingAssets assets(Pages{{"/index.html", "root"},
                                     {"/about.html", "about"},
                                     {"/guide/index.html", "guide"},
                                     {"/guide.html", "guide page"},
                                     {"/a b", "space"},
                                     {"/x/y", "nested"},
                                     {"/100%", "percent"},
                                     {"/%4g", "bad escape"},
                                     {"/Caf\xC3\xA9", "accent"}});
  struct Case {
    std::string_view path;
    std::string_view expected;
  };
  const Case cases[] = {
      {"/about", "about"},
      {"/about.html", "about"},
      {"/about/", "about"},
      {"/guide", "guide page"},  // "/guide.html" comes before "/guide/index.html"
      {"/guide/index.html", "guide"},
      {"/a%20b", "space"},
      {"/x%2Fy", "nested"},
      {"/x%2fy", "nested"},
      {"/100%", "percent"},
      {"/%4g", "bad escape"},
      {"/Caf%C3%A9", "accent"},
      {"/About", "root"},
      {"/nothing/here", "root"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(served(assets, c.path), c.expected) << "path \"" << c.path << "\"";
  }
}

// When even "/index.html" is absent, the result is empty rather than some other page.
TEST(ResolveLocalAsset, NothingWhenNoCandidateIsThere) {
  const RecordingAssets assets(Pages{{"/other.html", "other"}});
  EXPECT_FALSE(shell::resolve_local_asset(assets, "/").has_value());
  EXPECT_FALSE(shell::resolve_local_asset(assets, "/missing").has_value());
}

// iter() yields an entry's stored form, which get() turns back into content. Four 0xff bytes
// cannot be turned back, so "/broken.html" counts as missing and "/broken" falls through
// "/broken/index.html" to "/index.html".
TEST(ResolveLocalAsset, UndecodableEntryFallsBackToThePage) {
  const auto page = config::embedded_asset_table().iter().front().second;
  const std::vector<std::uint8_t> broken = {0xff, 0xff, 0xff, 0xff};
  const config::AssetTable table({{"/index.html", page}, {"/broken.html", broken}});
  const auto expected = table.get("/index.html").value();
  EXPECT_EQ(served(table, "/broken"), std::string(expected.begin(), expected.end()));
}

}  // namespace
