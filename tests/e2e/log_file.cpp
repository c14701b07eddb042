/*
 * Reads the till's log into lines and strips the "[seconds] " stamp from each, leaving unstamped
 * continuation lines as they are, so tests can compare and count plain texts; dump formats lines
 * for a failure message.
 */
#include "log_file.h"

#include <algorithm>
#include <fstream>

namespace e2e {

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  // A file that cannot be opened yields no lines rather than an error.
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::regex& stamped_line() {
  // [\s\S] matches any character, newlines included.
  static const std::regex kStamped(R"(^\[(\d+)\] ([\s\S]*)$)");
  return kStamped;
}

std::string text_of(const std::string& line) {
  std::smatch m;
  // For example "[12] ready" gives "ready", while "ready" stays "ready".
  return std::regex_match(line, m, stamped_line()) ? m[2].str() : line;
}

std::vector<std::string> texts_of(const std::vector<std::string>& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(text_of(line));
  return texts;
}

std::size_t count_of(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

std::string dump(const std::vector<std::string>& lines) {
  std::string text = "\n--- log ---\n";
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace e2e
