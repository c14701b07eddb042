// The till's window as its page sees it: the address, the bridge's objects in the top-level
// document and not in frames, a second run of the bridge on reload, and where the web view
// keeps its data.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "web_view_data.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;

// keys_of is compared as a whole vector, so the page must report exactly these members in exactly
// this order.
const std::vector<std::string> kPrinterMembers = {
    "platform", "version",    "isAvailable", "list", "connect",
    "write",    "writeBytes", "appVersion",  "log",  "openDevtools"};
const std::vector<std::string> kUpdaterMembers = {"isAvailable", "status", "check", "applyNow"};

// The member at `path` of what a page reported; null when the page sent something else.
const nlohmann::json& at(const nlohmann::json& report, std::initializer_list<const char*> path) {
  // Static so the returned reference outlives the call; a missing key or a non-object on the way
  // yields it, e.g. {"printer","version"} on a report without "printer" gives null.
  static const nlohmann::json kNull;
  const nlohmann::json* node = &report;
  for (const char* key : path) {
    if (!node->is_object() || !node->contains(key)) return kNull;
    node = &(*node)[key];
  }
  return *node;
}

std::string text(const nlohmann::json& report, std::initializer_list<const char*> path) {
  const auto& node = at(report, path);
  // Non-strings come back as their JSON text: a missing member gives "null" and the number 3 gives
  // "3", so tests compare strings whatever the node is.
  return node.is_string() ? node.get<std::string>() : node.dump();
}

std::vector<std::string> keys_of(const nlohmann::json& described) {
  std::vector<std::string> keys;
  const auto& list = at(described, {"keys"});
  if (!list.is_array()) return keys;
  // Non-string keys are kept as JSON text so a wrong entry still shows in the failure message.
  for (const auto& k : list) keys.push_back(k.is_string() ? k.get<std::string>() : k.dump());
  return keys;
}

std::string listing(const std::filesystem::path& root) {
  // Caps the failure message at 60 file names, with "..." marking that more exist.
  constexpr std::size_t kMaxLines = 60;
  std::string text = "\nfiles below " + root.string() + ":\n";
  const auto files = files_below(root);
  for (std::size_t i = 0; i < files.size() && i < kMaxLines; ++i) text += "  " + files[i] + "\n";
  if (files.size() > kMaxLines) text += "  ...\n";
  return text;
}

// One run of the till on the bridge page serves the whole suite: the page reports once from
// its first document, once from each frame and once more after it has reloaded itself.
class TillOnItsPage : public ::testing::Test {
 protected:
  // Runs once for the suite; a failed start leaves run_ empty and keeps the error, so each test's
  // SetUp fails with it.
  static void SetUpTestSuite() {
    Harness& h = Harness::get();
    auto run = h.start("bridge", {.program = h.programs().nuvro_pos, .args = {}, .env = {}});
    if (!run) {
      start_error_ = run.error();
      return;
    }
    run_.emplace(std::move(*run));
    TestServer& server = h.server();
    // Waits in page order: first document, both frames, storage, then the reloaded document; each
    // wait names the report, its timeout and the origin it must come from.
    top_ = run_->wait_for(server, "top", kReportTimeout, pos_origin());
    same_origin_frame_ = run_->wait_for(server, "frame", kReportTimeout, pos_origin());
    other_origin_frame_ = run_->wait_for(server, "frame", kReportTimeout, "https://other.test");
    storage_ = run_->wait_for(server, "storage", kReportTimeout, pos_origin());
    reloaded_ = run_->wait_for(server, "reloaded", kReportTimeout, pos_origin());
    // A report that never arrived stays empty, and only the tests needing it fail.
    run_->stop();
    diagnostics_ = h.diagnostics(*run_);
  }

  static void TearDownTestSuite() { run_.reset(); }

  // ASSERT here stops every test of the suite when the till never started.
  void SetUp() override { ASSERT_TRUE(run_) << start_error_; }

  static inline std::string start_error_;
  static inline std::string diagnostics_;
  static inline std::optional<ProgramRun> run_;
  // An empty report means the page sent none within kReportTimeout.
  static inline std::optional<Report> top_, same_origin_frame_, other_origin_frame_, storage_,
      reloaded_;
};

TEST_F(TillOnItsPage, OpensThePosUrl) {
  ASSERT_TRUE(top_) << "the page never reported" << diagnostics_;
  EXPECT_EQ(top_->href, pos_url());
  EXPECT_EQ(top_->origin, pos_origin());
}

TEST_F(TillOnItsPage, InstallsNuvroPrinterWithItsMembersInOrder) {
  ASSERT_TRUE(top_) << "the page never reported" << diagnostics_;
  const auto& printer = at(top_->data, {"printer"});
  ASSERT_EQ(text(printer, {"type"}), "object") << printer.dump();
  EXPECT_EQ(keys_of(printer), kPrinterMembers);
  for (const auto& name : kPrinterMembers) {
    // Only platform and version are plain strings; every other member must be a function.
    const std::string expected = name == "platform" || name == "version" ? "string" : "function";
    EXPECT_EQ(text(printer, {"members", name.c_str()}), expected) << name;
  }
}

TEST_F(TillOnItsPage, NuvroPrinterIsTheWindowsBuildOfThisVersion) {
  ASSERT_TRUE(top_) << "the page never reported" << diagnostics_;
  // The page must see the Windows build and this exact version text.
  EXPECT_EQ(text(top_->data, {"printer", "version"}), "1.2.5");
  EXPECT_EQ(text(top_->data, {"printer", "platform"}), "windows");
}

TEST_F(TillOnItsPage, InstallsNuvroUpdaterWithItsMembersInOrder) {
  ASSERT_TRUE(top_) << "the page never reported" << diagnostics_;
  const auto& updater = at(top_->data, {"updater"});
  ASSERT_EQ(text(updater, {"type"}), "object") << updater.dump();
  EXPECT_EQ(keys_of(updater), kUpdaterMembers);
  for (const auto& name : kUpdaterMembers) {
    EXPECT_EQ(text(updater, {"members", name.c_str()}), "function") << name;
  }
}

TEST_F(TillOnItsPage, GivesThePageTheShellApi) {
  ASSERT_TRUE(top_) << "the page never reported" << diagnostics_;
  EXPECT_EQ(text(top_->data, {"till"}), "object");
}

TEST_F(TillOnItsPage, FramesInsideThePageGetNoBridge) {
  // References to the suite's reports, so both frames go through the same checks; SCOPED_TRACE
  // names the frame that failed.
  const struct {
    const char* frame;
    const std::optional<Report>& report;
  } frames[] = {{"same-origin frame", same_origin_frame_},
                {"cross-origin frame", other_origin_frame_}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.frame);
    ASSERT_TRUE(f.report) << "the frame never reported" << diagnostics_;
    // Neither object may exist in a frame, whatever the frame's origin.
    EXPECT_EQ(text(f.report->data, {"printer", "type"}), "undefined");
    EXPECT_EQ(text(f.report->data, {"updater", "type"}), "undefined");
  }
}

TEST_F(TillOnItsPage, ReloadRunsTheBridgeAgain) {
  ASSERT_TRUE(reloaded_) << "the reloaded page never reported" << diagnostics_;
  EXPECT_EQ(reloaded_->href, pos_url());
  EXPECT_EQ(text(reloaded_->data, {"navigation"}), "reload");
  EXPECT_EQ(text(reloaded_->data, {"printer", "type"}), "object");
  EXPECT_EQ(keys_of(at(reloaded_->data, {"printer"})), kPrinterMembers);
  EXPECT_EQ(keys_of(at(reloaded_->data, {"updater"})), kUpdaterMembers);
  // at() gives null for a missing marker too, so this fails only when the first document's marker
  // is still visible after the reload.
  EXPECT_TRUE(at(reloaded_->data, {"marker"}).is_null()) << "the first document's object survived";
}

TEST_F(TillOnItsPage, KeepsWebViewDataInLocalAppData) {
  ASSERT_TRUE(storage_) << "the page never wrote its storage" << diagnostics_;
  EXPECT_EQ(text(storage_->data, {"indexedDB"}), "committed");
  // The web view's data is expected in NUVRO/POS-WebView2 below the user's local application data
  // folder.
  const auto folder = run_->user().local_app_data / "NUVRO" / "POS-WebView2";
  EXPECT_THAT(site_data_files(folder), Not(IsEmpty())) << listing(run_->user().root);
  // The second call, given the expected folder as well, must find no site data anywhere else below
  // the user's root.
  EXPECT_THAT(site_data_files(run_->user().root, folder), IsEmpty()) << "site data elsewhere";
}

// Its own run rather than the shared fixture, since it needs a different environment.
TEST(TillDataFolder, NamedDataFolderTakesTheWebViewData) {
  Harness& h = Harness::get();
  auto scratch = h.new_folder("named-data-folder");
  ASSERT_TRUE(scratch) << scratch.error();
  // Not there yet: the engine makes it, the till must not need to.
  const auto named = *scratch / "webview";
  auto run = h.start("storage", {.program = h.programs().nuvro_pos,
                                 .args = {},
                                 .env = {{"WEBVIEW2_USER_DATA_FOLDER", named.string()}}});
  ASSERT_TRUE(run) << run.error();
  auto storage = run->wait_for(h.server(), "storage", kReportTimeout, pos_origin());
  run->stop();
  ASSERT_TRUE(storage) << "the page never wrote its storage" << h.diagnostics(*run);
  EXPECT_EQ(text(storage->data, {"indexedDB"}), "committed");
  EXPECT_THAT(site_data_files(named), Not(IsEmpty())) << listing(*scratch);
  // When the variable names another folder, the default one must not even be created.
  EXPECT_FALSE(std::filesystem::exists(run->user().local_app_data / "NUVRO" / "POS-WebView2"));
  EXPECT_THAT(site_data_files(run->user().root), IsEmpty()) << "site data elsewhere";
}

}  // namespace
}  // namespace e2e
