#pragma once
// The till's log as tests read it back.

#include <regex>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace test_support {

// The texts of NUVRO/pos-desktop.log below `local_app_data`, one per stamped line, without
// their time stamps; nothing when there is no log.
inline std::vector<std::string> log_texts(const TempDir& local_app_data) {
  std::vector<std::string> texts;
  const auto content = read_file(local_app_data / "NUVRO/pos-desktop.log");
  if (!content) return texts;
  static const std::regex kLine(R"(\[\d+\] ([^\n]*)\n)");
  for (std::sregex_iterator it(content->begin(), content->end(), kLine), end; it != end; ++it) {
    texts.push_back((*it)[1].str());
  }
  return texts;
}

}  // namespace test_support
