#include <charconv>
#include <string>

#include "platform/file_io.h"
#include "platform/process.h"

namespace platform {
namespace {

// /proc/<id>/stat: "<id> (<name>) <state> ..." where the name may hold blanks and parentheses,
// so the fields are counted from the last ')'. The state is the third field, the start time
// (clock ticks after boot) the twenty-second.
constexpr int kStartTimeAfterState = 19;

}  // namespace

std::optional<ProcessIdentity> running_process(unsigned long id) {
  auto stat = read_regular_file("/proc/" + std::to_string(id) + "/stat");
  if (!stat) return std::nullopt;
  const auto name_end = stat->rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat->size()) return std::nullopt;
  std::string_view fields = std::string_view(*stat).substr(name_end + 2);
  const char state = fields.front();
  if (state == 'Z' || state == 'X' || state == 'x') return std::nullopt;
  for (int i = 0; i < kStartTimeAfterState; ++i) {
    const auto blank = fields.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    fields.remove_prefix(blank + 1);
  }
  ProcessIdentity process{id, 0};
  const auto [end, error] =
      std::from_chars(fields.data(), fields.data() + fields.size(), process.started);
  if (error != std::errc() || end == fields.data()) return std::nullopt;
  return process;
}

}  // namespace platform
