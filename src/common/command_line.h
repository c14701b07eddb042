#pragma once
// The Windows command-line form: one text that a child process parses back into its argument
// vector. The till builds its PowerShell command lines in this form on every platform, so the
// child sees the same arguments wherever it runs.

#include <string>
#include <string_view>
#include <vector>

namespace common {

// The program's path in double quotes, then each argument after one space. An argument that is
// empty or holds a space or a tab is put in double quotes; a double quote inside is written
// with a backslash before it, and a run of backslashes standing directly before a double quote
// (an inner one or the closing one) is doubled. Other backslashes stay single.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// The argument vector that the Microsoft C runtime gives a program for this command line: the
// program's name first (up to the closing quote when it starts with one, else up to white
// space; no escapes), then the arguments with their quoting and backslash rules.
std::vector<std::string> parse_windows_command_line(std::string_view line);

}  // namespace common
