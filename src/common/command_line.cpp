/*
 * Builds and splits Windows-style command lines. windows_command_line always quotes the program
 * and escapes each argument so that the rules parse_windows_command_line applies give it back
 * unchanged. The parser reads the program name with quote toggling only, then each blank-separated
 * argument with the backslash and quote rules. Only space and tab count as blanks.
 */
#include "common/command_line.h"

#include <cstddef>

namespace common {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

void append_argument(std::string& line, std::string_view arg) {
  // An empty argument is quoted so that it survives as "" instead of vanishing between blanks. An
  // argument with no blank is written bare, even if it holds quotes.
  const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  if (quote) line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // The backslashes just before a quote are doubled, plus one more to escape the quote. For
      // example a\"b is written as a\\\"b, which the parser reads back as a\"b.
      if (c == '"') line.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    line += c;
  }
  if (quote) {
    line.append(backslashes, '\\');
    line += '"';
  }
}

}  // namespace

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line;
  line += '"';
  line.append(program);
  line += '"';
  for (const auto& arg : args) {
    line += ' ';
    append_argument(line, arg);
  }
  return line;
}

std::vector<std::string> parse_windows_command_line(std::string_view line) {
  std::vector<std::string> argv;
  std::size_t at = 0;

  // The program's name knows no escapes: a quote only opens or closes.
  std::string program;
  bool quoted = false;
  // An empty line still yields one argument, an empty program name. For example "C:\Program
  // Files\x.exe" gives C:\Program Files\x.exe with its backslashes kept.
  while (at < line.size() && (quoted || !is_blank(line[at]))) {
    if (line[at] == '"') {
      quoted = !quoted;
    } else {
      program += line[at];
    }
    ++at;
  }
  argv.push_back(std::move(program));

  while (true) {
    while (at < line.size() && is_blank(line[at])) ++at;
    // Trailing blanks end the loop here, so they never add an empty last argument.
    if (at >= line.size()) break;
    std::string arg;
    bool in_quotes = false;
    while (at < line.size() && (in_quotes || !is_blank(line[at]))) {
      if (line[at] == '\\') {
        std::size_t backslashes = 0;
        while (at < line.size() && line[at] == '\\') {
          ++backslashes;
          ++at;
        }
        // Before a quote, 2n backslashes give n and the quote still opens or closes; 2n+1 give n
        // plus a literal quote. Backslashes before anything else stay as written.
        if (at < line.size() && line[at] == '"') {
          arg.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            arg += '"';
            ++at;
          }
        } else {
          arg.append(backslashes, '\\');
        }
      } else if (line[at] == '"') {
        // Inside quotes, a doubled quote stands for one and the quoting goes on.
        if (in_quotes && at + 1 < line.size() && line[at + 1] == '"') {
          arg += '"';
          at += 2;
        } else {
          in_quotes = !in_quotes;
          ++at;
        }
      } else {
        arg += line[at];
        ++at;
      }
    }
    argv.push_back(std::move(arg));
  }
  return argv;
}

}  // namespace common
