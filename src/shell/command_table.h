#pragma once
// The one way commands are found by name: a table of rows, each a name and the function that
// answers the call. The application's dispatcher and each module of the shell hold one, so a
// new command is one row and its function.

#include <span>
#include <string_view>

namespace shell {

struct Invoke;

struct CommandRow {
  std::string_view name;
  void (*run)(Invoke& call);  // answers the call, now or from a task it starts
};

// Runs the row named `name` and gives true; gives false, the call untouched, when no row is.
// Allocates nothing: names of another length are passed over at one comparison each.
bool run_command(std::span<const CommandRow> table, std::string_view name, Invoke& call);

}  // namespace shell
