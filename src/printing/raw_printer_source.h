#pragma once
// The C# class that hands a file's bytes to the print spooler (NuvroRawPrinter.Send), as the
// till sends it to PowerShell's Add-Type and as our stand-in for PowerShell expects it.

#include <string_view>

namespace printing {

// The class source with the white space around it trimmed: ASCII, line feeds, no single quote.
std::string_view raw_printer_source();

// The raw-print script: three slots "{}" in this order for the class source, the queue name
// and the path of the job file, each written as the content of a single-quoted literal.
inline constexpr std::string_view kRawPrintScript =
    "$ErrorActionPreference = 'Stop'; Add-Type -TypeDefinition '{}'; "
    "if ([NuvroRawPrinter]::Send('{}','{}')) { 'OK' } else { 'ERROR' }";
inline constexpr std::string_view kRawPrintSlot = "{}";

}  // namespace printing
