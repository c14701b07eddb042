// Giving a shared object's pages back: only the mappings that hold nothing but the file's bytes
// lose their resident pages, what the process wrote (relocated data) stays, and the object goes
// on working.

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "support/resident_pages.h"

namespace {

constexpr std::array<const char*, 1> kCurl = {"curl_easy_init"};

TEST(ReleaseLibraryPages, OnlyTheUnwrittenReadOnlyMappingsLoseTheirPages) {
  // Runs libcurl's code and reads its tables, so that they are resident.
  ASSERT_NE(curl_version(), nullptr);
  const std::string file = test_support::file_of_object_with(kCurl[0]);
  const auto before = test_support::mappings_of_file(file);
  ASSERT_FALSE(before.empty()) << file;
  ASSERT_GT(test_support::resident_file_kib(before), 0);

  platform::release_library_pages(kCurl);

  const auto after = test_support::mappings_of_file(file);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE("mapping " + std::to_string(i) + " " + before[i].perms);
    if (before[i].perms[1] == 'w' || before[i].anonymous_kib > 0) {
      // Written pages (the relocated tables, the object's data) are where they were.
      EXPECT_GE(after[i].anonymous_kib, before[i].anonymous_kib);
      EXPECT_GE(after[i].rss_kib, before[i].anonymous_kib);
    } else {
      EXPECT_EQ(after[i].rss_kib, 0);
    }
  }
  // The code comes back from the file as it runs, and the relocations are intact.
  const std::string version = curl_version();
  EXPECT_EQ(version.rfind("libcurl/", 0), 0u) << version;
  CURL* easy = curl_easy_init();
  EXPECT_NE(easy, nullptr);
  curl_easy_cleanup(easy);
}

TEST(ReleaseLibraryPages, SymbolsThatAreNotLoadedAreLeftAlone) {
  const std::vector<const char*> none = {"no_such_symbol_in_this_process", ""};
  platform::release_library_pages(none);
  platform::release_library_pages({});
  SUCCEED();
}

}  // namespace
