#pragma once
// What every benchmark runner stands on: it runs inside the test namespace
// (scripts/e2e-netns.sh), with a scratch folder, an X server and the end-to-end test server
// serving its pages at the till's address.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/test_server.h"
#include "support/xvfb_display.h"

namespace bench {

// The till's page on the test server: the address both the till and the floors open.
std::string pos_url();

// The text after `flag` (which ends in "=") when `arg` starts with it.
std::optional<std::string> flag_value(std::string_view arg, std::string_view flag);

class Environment {
 public:
  // `server` without certificate and key: those come from the namespace. Prints why and gives
  // nullptr when the runner is outside the namespace or a piece does not start.
  static std::unique_ptr<Environment> start(const char* program, std::string_view name,
                                            e2e::ServerOptions server);
  ~Environment();  // removes the scratch folder
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  const std::filesystem::path& scratch() const { return scratch_; }
  const std::string& display() const { return display_->name(); }
  e2e::TestServer& server() { return *server_; }

 private:
  Environment() = default;
  std::filesystem::path scratch_;
  std::unique_ptr<e2e::XvfbDisplay> display_;
  std::unique_ptr<e2e::TestServer> server_;
};

}  // namespace bench
