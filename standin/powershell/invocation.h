#pragma once
// What one start of the stand-in was asked to do, and how it answers.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct Invocation {
  std::vector<std::string> args;  // without the program's name
};

// Lines end in CR LF, as Windows PowerShell writes them.
void write_line(std::FILE* stream, std::string_view text);

// The script after the till's prologue when the arguments are the till's PowerShell options
// followed by one command text that starts with that prologue; nothing otherwise.
const std::string* till_script(const Invocation& invocation, std::string& script);

}  // namespace standin
