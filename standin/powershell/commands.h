#pragma once
// The command lines the stand-in carries out. Each recogniser tells whether an invocation is
// its form and, when it is, carries it out and gives the exit code.

#include <optional>

#include "invocation.h"

namespace standin {

// The till's printer listing: the queue names, one a line.
std::optional<int> run_printer_list(const Invocation& invocation);

// The till's raw-print script: Add-Type of the raw-printer class, then Send.
std::optional<int> run_raw_print(const Invocation& invocation);

// The till's update watchdog: "-File" with the watchdog script and its three parameters. Runs
// only when the script file holds exactly the till's watchdog script.
std::optional<int> run_watchdog(const Invocation& invocation);

}  // namespace standin
