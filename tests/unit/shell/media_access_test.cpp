// Who the camera and microphone go to: the pages the application's capability table admits in
// its window, judged on both addresses a request has (the engine's, and the one of the document
// the census read), and never when the census found a document of another origin that may ask or
// a document of another origin told of itself where the census cannot see it.

#include "shell/media_access.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/capability_table.h"
#include "config/manifests.h"

namespace {

constexpr const char* kPos = "https://nuvro.example/restaurant-pos";

// Built once for all tests, from the manifest table and the application's host. A failed build is
// reported as a test failure and leaves a default table in its place.
const shell::CapabilityTable& pos_table() {
  static const shell::CapabilityTable table = [] {
    auto built = config::build_capability_table(config::build_manifest_table(), "nuvro.example");
    EXPECT_TRUE(built.has_value()) << built.error();
    return built ? std::move(built).value() : shell::CapabilityTable{};
  }();
  return table;
}

// shown is the engine's address, census the address of the document the census read, and nullopt
// means the census read none.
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
  // One top-level report of the application's origin, so no stranger is hidden and each case turns
  // on window and addresses alone.
  shell::PageFrames frames;
  frames.note(R"({"top":true,"document":"a","again":false,"origin":"https://nuvro.example"})");
  for (const MediaCase& c : cases) {
    const auto census =
        c.census ? std::optional<std::string_view>(*c.census) : std::optional<std::string_view>();
    EXPECT_EQ(shell::grants_media(pos_table(), c.window, c.shown, census, frames), c.granted)
        << c.name;
  }
}

// The reports as the frames' script writes them.
std::string top_report(const char* document, bool again, const char* origin) {
  // A top-level report carries the document's name, whether it is shown again, and its origin.
  return std::string(R"({"top":true,"document":")") + document + R"(","again":)" +
         (again ? "true" : "false") + R"(,"origin":")" + origin + "\"}";
}

// A frame report carries no document name, only whether it is hidden and its origin.
std::string frame_report(bool hidden, const char* origin) {
  return std::string(R"({"top":false,"hidden":)") + (hidden ? "true" : "false") + R"(,"origin":")" +
         origin + "\"}";
}

constexpr const char* kPosOrigin = "https://nuvro.example";
constexpr const char* kOther = "https://other.test";

struct FramesCase {
  const char* name;
  std::vector<std::string> reports;  // in the order the page's documents sent them
  bool hides_stranger;
};

// hides_stranger is true before any top-level report, and after a hidden frame reports an origin
// other than the current top-level document's. Another port counts as another origin, and so does
// "null", even under an opaque top-level. Shown frames and same-origin hidden frames do not count.
// A report not in the script's shape also makes it true: not JSON, empty, a missing or mistyped
// member, or a missing or empty name.
TEST(PageFrames, ADocumentOfAnotherOriginOutOfTheCensussReachHidesAStranger) {
  // Two top-level documents, "a" and "b", of the application's origin, and a hidden frame of
  // another origin.
  const std::string top = top_report("a", false, kPosOrigin);
  const std::string next = top_report("b", false, kPosOrigin);
  const std::string hidden_other = frame_report(true, kOther);
  // A new top-level document clears the finding. A document shown again instead restores the
  // record kept under its name. It is suspect if no record exists or the origin differs.
  const FramesCase cases[] = {
      {"nothing reported yet", {}, true},
      {"the top-level document alone", {top}, false},
      {"frames of another origin the census sees", {top, frame_report(false, kOther)}, false},
      {"a hidden frame of our origin", {top, frame_report(true, kPosOrigin)}, false},
      {"a hidden frame of another origin", {top, hidden_other}, true},
      {"a hidden frame of an opaque origin", {top, frame_report(true, "null")}, true},
      {"an opaque top-level document's hidden frame of an opaque origin",
       {top_report("a", false, "null"), frame_report(true, "null")},
       true},
      {"a hidden frame of another port",
       {top, frame_report(true, "https://nuvro.example:8443")},
       true},
      {"a hidden frame before any top-level document",
       {frame_report(true, kPosOrigin), top},
       false},
      {"a frame before any top-level document, still shown", {frame_report(false, kOther)}, true},
      {"kept while the page goes on", {top, hidden_other, frame_report(false, kPosOrigin)}, true},
      {"not kept for the next top-level document", {top, hidden_other, next}, false},
      {"the next top-level document of the frame's origin",
       {top, hidden_other, top_report("b", false, kOther), frame_report(true, kOther)},
       false},
      // The engine shows a page again from its back-forward cache: its frames run no document
      // start, and whatever they do when shown comes before the top-level document's report.
      {"a page shown again", {top, hidden_other, next, top_report("a", true, kPosOrigin)}, true},
      {"a page shown again that hid none",
       {top, next, hidden_other, top_report("a", true, kPosOrigin)},
       false},
      {"forward again to a page that hid none",
       {top, hidden_other, next, top_report("a", true, kPosOrigin),
        top_report("b", true, kPosOrigin)},
       false},
      {"a page shown again that was never reported",
       {top, top_report("z", true, kPosOrigin)},
       true},
      {"a page shown again under another origin", {top, next, top_report("a", true, kOther)}, true},
      {"not the script's: not JSON", {top, "top"}, true},
      {"not the script's: nothing", {top, ""}, true},
      {"not the script's: a member missing", {top, R"({"top":false,"origin":"x"})"}, true},
      {"not the script's: a member of another kind",
       {top, R"({"top":1,"hidden":false,"origin":"https://nuvro.example"})"},
       true},
      {"not the script's: a top-level document without its name",
       {top, R"({"top":true,"again":false,"origin":"https://nuvro.example"})"},
       true},
      {"not the script's: an empty name", {top, top_report("", false, kPosOrigin)}, true},
  };
  for (const FramesCase& c : cases) {
    shell::PageFrames frames;
    // Reports are fed in the listed order, and the order decides the result.
    for (const std::string& r : c.reports) frames.note(r);
    EXPECT_EQ(frames.hides_stranger(), c.hides_stranger) << c.name;
    // The addresses passed would be granted, so grants_media must refuse exactly when a stranger
    // is hidden.
    EXPECT_EQ(shell::grants_media(pos_table(), "main", kPos, kPos, frames), !c.hides_stranger)
        << c.name;
  }
}

// After 100 newer top-level documents, "first" has no record left, so showing it again counts as
// hiding a stranger.
TEST(PageFrames, APageShownAgainLongAfterItsRecordWentHidesAStranger) {
  shell::PageFrames frames;
  frames.note(top_report("first", false, kPosOrigin));
  for (int i = 0; i < 100; ++i) {
    frames.note(top_report(std::to_string(i).c_str(), false, kPosOrigin));
  }
  // "99" is the newest record and hid none, so showing it again finds nothing suspect.
  frames.note(top_report("99", true, kPosOrigin));
  EXPECT_FALSE(frames.hides_stranger());
  frames.note(top_report("first", true, kPosOrigin));
  EXPECT_TRUE(frames.hides_stranger());
}

}  // namespace
