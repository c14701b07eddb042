#pragma once
// The till's log file as the tests read it: lines "[<seconds>] <text>", a text that spans
// several lines continuing on unstamped ones.

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace e2e {

std::vector<std::string> read_lines(const std::filesystem::path& path);
// Captures the seconds and the text of a stamped line.
const std::regex& stamped_line();
// A log line without its time stamp; a continuation line (no stamp) as it is.
std::string text_of(const std::string& line);
std::vector<std::string> texts_of(const std::vector<std::string>& lines);
std::size_t count_of(const std::vector<std::string>& texts, const std::string& text);
// The lines for a failure message.
std::string dump(const std::vector<std::string>& lines);

}  // namespace e2e
