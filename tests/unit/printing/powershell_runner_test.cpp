/*
 * Checks how the PowerShell launch is built. powershell_full_path joins SystemRoot, or C:\Windows
 * when it is unset or not valid UTF-8, to a fixed tail without trimming or checking it.
 * powershell_arguments puts the options, ending in -Command, ahead of one argument that carries a
 * fixed prologue followed by the script.
 */
#include "printing/powershell_runner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using printing::powershell_full_path;

TEST(PowerShellFullPath, SystemRootWithThePathTailAsItStands) {
  struct Case {
    const char* what;
    std::optional<std::string_view> system_root;
    std::string path;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
      {"set", "D:\\Win", "D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
      {"trailing backslash doubles the separator", "C:\\Windows\\",
       "C:\\Windows\\\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
      {"empty stays empty", "", "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
      {"not valid UTF-8", "C:\\\xFF",
       "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
  };
  // An empty root is used as given, so the path starts at the tail's own backslash.
  for (const auto& c : cases) EXPECT_EQ(powershell_full_path(c.system_root), c.path) << c.what;
}

TEST(PowerShellArguments, OptionsThenThePrologueAndScriptAsOne) {
  const auto args = printing::powershell_arguments("Get-Printer");
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[0], "-NoProfile");
  EXPECT_EQ(args[6], "-Command");
  // Pins the prologue at 163 bytes, so any edit to it shows up here.
  EXPECT_EQ(printing::kPowerShellPrologue.size(), 163u);
  EXPECT_EQ(args[7], std::string(printing::kPowerShellPrologue) + "Get-Printer");
  // The joined command line quotes the program name, leaves the options bare and quotes the
  // -Command argument, as its first 90 characters show.
  EXPECT_EQ(common::windows_command_line("ps", args).substr(0, 90),
            "\"ps\" -NoProfile -NonInteractive -ExecutionPolicy Bypass -WindowStyle Hidden "
            "-Command \"[Con");
}

}  // namespace
