#pragma once
// The PowerShell command line the till builds. The till sends it and our stand-in for
// PowerShell recognises it, so both programs take these texts from here.

#include <array>
#include <string_view>

namespace printing {

// Makes PowerShell read and write UTF-8 whatever the console's code page; the script follows
// it directly.
inline constexpr std::string_view kPowerShellPrologue =
    "[Console]::InputEncoding = [System.Text.Encoding]::UTF8; "
    "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; "
    "$OutputEncoding = [System.Text.Encoding]::UTF8; ";

// The arguments before the command text, which follows "-Command" as one argument.
inline constexpr std::array<std::string_view, 7> kPowerShellOptions = {
    "-NoProfile",   "-NonInteractive", "-ExecutionPolicy", "Bypass",
    "-WindowStyle", "Hidden",          "-Command"};

inline constexpr std::string_view kPowerShellExeName = "powershell.exe";

// The names of the print queues, one a line.
inline constexpr std::string_view kPrinterListScript =
    "Get-Printer | Select-Object -ExpandProperty Name";

}  // namespace printing
