#include "invocation.h"

#include "printing/powershell_command.h"

namespace standin {

void write_line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputs("\r\n", stream);
}

const std::string* till_script(const Invocation& invocation, std::string& script) {
  const auto& options = printing::kPowerShellOptions;
  if (invocation.args.size() != options.size() + 1) return nullptr;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (invocation.args[i] != options[i]) return nullptr;
  }
  const std::string& command = invocation.args.back();
  if (!command.starts_with(printing::kPowerShellPrologue)) return nullptr;
  // The script is copied into the caller's string, which the returned pointer addresses.
  script = command.substr(printing::kPowerShellPrologue.size());
  return &script;
}

}  // namespace standin
