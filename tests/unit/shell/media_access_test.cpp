// Who the camera and microphone go to: the pages the application's capability table admits in
// its window, judged on both addresses a request has (the engine's, and the one of the document
// the census read), and never when the census found a document of another origin that may ask.

#include "shell/media_access.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/capability_table.h"
#include "config/manifests.h"

namespace {

constexpr const char* kPos = "https://nuvro.example/restaurant-pos";

const shell::CapabilityTable& pos_table() {
  static const shell::CapabilityTable table = [] {
    auto built = config::build_capability_table(config::build_manifest_table(), "nuvro.example");
    EXPECT_TRUE(built.has_value()) << built.error();
    return built ? std::move(built).value() : shell::CapabilityTable{};
  }();
  return table;
}

struct MediaCase {
  const char* name;
  const char* window;
  const char* shown;
  std::optional<std::string> census;
  bool granted;
};

TEST(GrantsMedia, OnlyAdmittedPagesWithNoDelegatedStrangerAreGranted) {
  const MediaCase cases[] = {
      {"the point-of-sale page", "main", kPos, kPos, true},
      {"a page of a sub-domain", "main", "https://a.nuvro.example/x", "https://a.nuvro.example/x",
       true},
      {"the embedded page", "main", "till://localhost/index.html", "till://localhost/index.html",
       true},
      {"a page of another host", "main", "https://other.test/e2e/media.html",
       "https://other.test/e2e/media.html", false},
      {"a host that only ends like the maker's", "main", "https://evilnuvro.example/",
       "https://evilnuvro.example/", false},
      {"the maker's host without TLS", "main", "http://nuvro.example/restaurant-pos",
       "http://nuvro.example/restaurant-pos", false},
      {"another host under the local scheme", "main", "till://other/index.html",
       "till://other/index.html", false},
      {"a delegated frame of another origin", "main", kPos, std::nullopt, false},
      {"a page leaving for another host", "main", "https://other.test/", kPos, false},
      {"a page of another host leaving for ours", "main", kPos, "https://other.test/", false},
      {"another window", "second", kPos, kPos, false},
      {"no address yet", "main", "", "", false},
  };
  for (const MediaCase& c : cases) {
    const auto census =
        c.census ? std::optional<std::string_view>(*c.census) : std::optional<std::string_view>();
    EXPECT_EQ(shell::grants_media(pos_table(), c.window, c.shown, census), c.granted) << c.name;
  }
}

}  // namespace
