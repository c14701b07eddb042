#include "printing/powershell_runner.h"

#include "common/text.h"
#include "log/log_writer.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace printing {
namespace {

constexpr std::string_view kSystemRootDefault = "C:\\Windows";
constexpr std::string_view kPowerShellPathTail =
    "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
constexpr std::string_view kRunLogPrefix = "powershell rc=";
constexpr std::string_view kRunLogStderr = " stderr=";

}  // namespace

std::string powershell_full_path(std::optional<std::string_view> system_root) {
  std::string path(system_root && common::is_valid_utf8(*system_root) ? *system_root
                                                                      : kSystemRootDefault);
  path.append(kPowerShellPathTail);
  return path;
}

std::vector<std::string> powershell_arguments(std::string_view script) {
  std::vector<std::string> args(kPowerShellOptions.begin(), kPowerShellOptions.end());
  std::string command(kPowerShellPrologue);
  command.append(script);
  args.push_back(std::move(command));
  return args;
}

common::Result<std::string> run_powershell(std::string_view script) {
  const auto system_root = platform::get_env("SystemRoot");
  std::string program = powershell_full_path(system_root);
  auto lookup = platform::ProgramLookup::kPathAsGiven;
  // A full path that is not absolute (C:\Windows\... on POSIX, a relative SystemRoot) would be
  // taken from the current folder, where whoever may write to the folder the till starts in
  // could put a program of theirs. The search never looks there.
  if (!platform::is_absolute_path(program) || !platform::path_exists(program)) {
    program = std::string(kPowerShellExeName);
    lookup = platform::ProgramLookup::kSearchFolders;
  }
  // The child gets what Windows' parser would give it back from the command line, so it sees
  // exactly what PowerShell on Windows would.
  const std::string line = common::windows_command_line(program, powershell_arguments(script));
  auto ran = platform::run_process(program, lookup, common::parse_windows_command_line(line));
  if (!ran) return common::fail(std::move(ran).error());

  std::string entry(kRunLogPrefix);
  entry.append(std::to_string(ran->exit_code)).append(kRunLogStderr);
  entry.append(common::trim_unicode_whitespace(common::to_valid_utf8(ran->standard_error)));
  logging::write_log_line(entry);
  return common::to_valid_utf8(ran->standard_output);
}

}  // namespace printing
