#pragma once
// The one place where printing runs PowerShell: hidden, without a profile, with a UTF-8
// prologue before the script, waited for without a time-out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/result.h"
#include "printing/powershell_command.h"

namespace printing {

// Runs the prologue followed by the script and gives PowerShell's whole standard output as
// UTF-8 text (ill-formed bytes as U+FFFD), untrimmed. Logs "powershell rc=… stderr=…" for every
// run that started; the exit code and the error output decide nothing. Fails, logging nothing,
// when PowerShell cannot be started or waited for. PowerShell is the full path below when that
// path is absolute and exists, else the bare name found by the program search.
common::Result<std::string> run_powershell(std::string_view script);

// The full path where Windows keeps PowerShell: the SystemRoot value (C:\Windows when it is
// unset or not valid UTF-8) with the path tail appended as it stands.
std::string powershell_full_path(std::optional<std::string_view> system_root);

// The argument vector after the program: the options, then the prologue and the script as one.
std::vector<std::string> powershell_arguments(std::string_view script);

}  // namespace printing
