// Our stand-in for Windows PowerShell. It is no PowerShell: it recognises exactly the command
// lines the till builds and carries each out natively. It never starts a shell and never
// evaluates any other text.

#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "invocation.h"

namespace {

using Recogniser = std::optional<int> (*)(const standin::Invocation&);

// One entry per accepted form; the first that recognises the invocation carries it out.
constexpr Recogniser kRecognisers[] = {
    standin::run_printer_list,
    standin::run_raw_print,
    standin::run_watchdog,
};

constexpr std::string_view kUnsupported =
    "powershell.exe (NUVRO stand-in): this command line is not one that it supports; nothing "
    "was done. Arguments:";

}  // namespace

int main(int argc, char** argv) {
  standin::Invocation invocation;
  for (int i = 1; i < argc; ++i) invocation.args.emplace_back(argv[i]);
  for (const Recogniser recognise : kRecognisers) {
    if (auto exit_code = recognise(invocation)) return *exit_code;
  }
  std::string message(kUnsupported);
  for (const auto& arg : invocation.args) message.append(" [").append(arg).append("]");
  standin::write_line(stderr, message);
  return 1;
}
