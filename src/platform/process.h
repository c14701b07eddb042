#pragma once
// Starting programs and waiting for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace platform {

// The text of a launch whose program, or one of whose arguments, holds a NUL character.
inline constexpr std::string_view kNulInLaunchText = "nul byte found in provided data";
// The text of a bare program name that no searched folder holds.
inline constexpr std::string_view kProgramNotFoundText = "program not found";
// Windows only: the command line starts with argv[0] in double quotes, with no escape inside,
// so an argv[0] holding a double quote cannot be written.
inline constexpr std::string_view kQuoteInProgramNameText = "program name holds a double quote";

// The folders a bare program name is looked for in, in their order: the running executable's
// folder, the system's own program folders where the platform has them (POSIX has none), then
// the absolute folders of PATH. The current folder is never among them: neither an empty PATH
// entry nor a relative one (both stand for it on POSIX) is taken.
std::vector<std::string> program_search_folders();

// The first folder of program_search_folders() that holds an entry of that name (whatever kind
// of entry it is), joined with the name; kProgramNotFoundText when none does.
common::Result<std::string> find_program(std::string_view name);

enum class ProgramLookup {
  kPathAsGiven,    // the program is a path, taken as it stands (relative to the current folder)
  kSearchFolders,  // the program is a bare name, looked for with find_program at launch time
};

struct ProcessOutcome {
  // The exit status; a child ended by a signal gives the signal's number negated (-9 for
  // SIGKILL), a value no exit status can have.
  int exit_code = 0;
  std::string standard_output;  // every byte, unchanged
  std::string standard_error;
};

// Runs the program with this argument vector (argv[0] included; on Windows the vector becomes one
// command line in the standard quoting, common::windows_command_line) in the process's own
// environment and current folder, standard input from the null device, standard output and
// error on two pipes that are read together until both close, then waits for the child
// without a time-out. Fails, before anything is started, with kNulInLaunchText when the
// program or an argument holds a NUL; with kProgramNotFoundText from the search; with the
// system error text when the child cannot be started or waited for.
common::Result<ProcessOutcome> run_process(std::string_view program, ProgramLookup lookup,
                                           const std::vector<std::string>& argv);

// A process as the system tells it apart from a later one that is given the same id.
struct ProcessIdentity {
  unsigned long id = 0;
  // When it started, in the system's own measure (clock ticks since boot on Linux, the creation
  // time on Windows): only ever compared. 0 where it could not be read.
  std::uint64_t started = 0;
  bool operator==(const ProcessIdentity&) const = default;
};

// Starts the program in a session of its own and leaves it running: nothing is waited for and no
// handle of it is kept, so it outlives this process and never becomes a child to reap. It gets
// this process's environment, current folder and standard streams, and no other descriptor or
// handle of this process. Fails as run_process does before the start, and with the system error
// text when the program cannot be started. The identity's start time is 0 where it cannot be read
// (on POSIX, a program that has already ended).
common::Result<ProcessIdentity> start_detached_process(std::string_view program,
                                                       ProgramLookup lookup,
                                                       const std::vector<std::string>& argv);

// The running process's id.
unsigned long current_process_id();

// The process of that id while it runs; nothing once it has ended (also while nobody has
// collected its exit yet) or when the system does not show it to us.
std::optional<ProcessIdentity> running_process(unsigned long id);

// Whether that very process still runs, and not a later one with its id. One whose start time
// is unknown cannot be told from a later one: it is taken to run while any process of its id
// runs.
inline bool still_running(const ProcessIdentity& process) {
  const auto now = running_process(process.id);
  return now && (process.started == 0 || *now == process);
}

}  // namespace platform
