/*
 * Finds a command by exact name with a linear scan, running only the first matching row.
 */
#include "shell/command_table.h"

namespace shell {

bool run_command(std::span<const CommandRow> table, std::string_view name, Invoke& call) {
  for (const CommandRow& row : table) {
    if (row.name == name) {
      row.run(call);
      return true;
    }
  }
  return false;
}

}  // namespace shell
