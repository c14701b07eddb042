#pragma once
// What the till hands to the watchdog: the PowerShell script and the command line that runs it.
// Our PowerShell stand-in recognises both by these same values.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "printing/powershell_command.h"

namespace update {

// The watchdog script's exact bytes (UTF-8 without a byte-order mark, CR LF line ends).
std::string_view watchdog_script();

inline constexpr std::string_view kWatchdogProgram = printing::kPowerShellExeName;
// What precedes the script's path on the command line.
inline constexpr std::array<std::string_view, 6> kWatchdogOptions = {
    "-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle", "Hidden", "-File"};

// The ten arguments after the program: the options, the script, then the script's parameters
// $Installer, $Exe and $Rollback by position.
std::vector<std::string> watchdog_arguments(std::string_view script, std::string_view installer,
                                            std::string_view executable, std::string_view rollback);

}  // namespace update
