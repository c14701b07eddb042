#pragma once
// How the printer enumeration writes a list of names into the log: ["a", "b"], each name quoted,
// with what would be invisible or ambiguous in a log line written as an escape.

#include <string>
#include <string_view>
#include <vector>

namespace printing {

std::string name_list_form(const std::vector<std::string>& names);

// One name between double quotes, escaped as in the list.
void append_quoted_name(std::string& out, std::string_view name);

}  // namespace printing
