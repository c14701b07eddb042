#pragma once
// The printers attached to this terminal: the serial ports first, then the print queues.

#include <string>
#include <string_view>
#include <vector>

namespace printing {

inline constexpr std::string_view kQueueIdPrefix = "windows:";
inline constexpr std::string_view kSerialTransport = "serial";
inline constexpr std::string_view kQueueTransport = "windows";

struct PrinterInfo {
  std::string id;         // the port name, or "windows:" and the queue name
  std::string name;       // what the page shows
  std::string transport;  // "serial" or "windows"
};

// Enumerates afresh on every call and logs what it found. Never fails: what cannot be
// enumerated is absent.
std::vector<PrinterInfo> print_list();

std::vector<PrinterInfo> make_serial_entries(const std::vector<std::string>& ports);
// One name per line of the output (LF or CR LF), trimmed of Unicode white space; empty lines
// are dropped, repeated ones kept.
std::vector<std::string> collect_queue_names(std::string_view output);
std::vector<std::string> list_entry_names(const std::vector<PrinterInfo>& entries);

// Appends the list as a compact JSON array of {"id","name","transport"} objects.
void write_printer_list_json(const std::vector<PrinterInfo>& list, std::string& out);

}  // namespace printing
