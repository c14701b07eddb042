#pragma once
// Scripts compiled into the program from resources/ and installed into the till's pages.

#include <string_view>
#include <vector>

namespace config {

// The shell's page-side global API, then the updater's additions to it. The second extends the
// object the first creates, so they are installed in this order.
std::vector<std::string_view> page_api_scripts();

// The bridge that gives the page NuvroPrinter and NuvroUpdater.
std::string_view bridge_script();

}  // namespace config
