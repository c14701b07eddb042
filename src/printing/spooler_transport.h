#pragma once
// Raw print jobs to a print queue: the job goes to a temporary file, and PowerShell compiles
// the raw-printer class and hands the file to the spooler.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace printing {

// Sends the job unchanged to the queue as one raw document titled "NUVRO POS". Fails with the
// text the page is to be answered with; logs its outcome (and the runner its run).
common::Result<void> raw_print(std::string_view queue, std::span<const std::uint8_t> job);

// The job file's path: "nuvro-print-<pid>.bin" in the temporary folder.
std::string print_file_path();

// The raw-print script for this queue and job file, each slot's text as escape_single_quotes
// (powershell_quotes.h) writes it.
std::string raw_print_script(std::string_view queue, std::string_view file_path);

}  // namespace printing
