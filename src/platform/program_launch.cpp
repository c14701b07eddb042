/*
 * Checks a launch before any backend starts it: a NUL in the program or any argument fails first,
 * then a bare name is searched for folder by folder.
 */
#include "platform/program_launch.h"

#include "platform/fs.h"

namespace platform {
namespace {

bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

common::Result<std::string> find_program(std::string_view name) {
  for (const auto& folder : program_search_folders()) {
    std::string candidate = path_join(folder, name);
    // Any entry counts, even a folder or a file that cannot run; the first match in search order
    // wins.
    if (path_exists(candidate)) return candidate;
  }
  return common::fail(std::string(kProgramNotFoundText));
}

common::Result<std::string> launch_path(std::string_view program, ProgramLookup lookup,
                                        const std::vector<std::string>& argv) {
  if (holds_nul(program)) return common::fail(std::string(kNulInLaunchText));
  for (const auto& arg : argv) {
    if (holds_nul(arg)) return common::fail(std::string(kNulInLaunchText));
  }
  if (lookup == ProgramLookup::kSearchFolders) return find_program(program);
  return std::string(program);
}

}  // namespace platform
