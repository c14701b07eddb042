#pragma once
// The path module's pure operations on POSIX paths ("/" separates, a leading "/" makes a path
// absolute). They read no file system: "resolve" alone asks for the working folder.

#include <string>
#include <string_view>
#include <vector>

namespace shell::path_ops {

// "." and ".." folded, runs of "/" made one; a trailing "/" stays. ".." above the root of an
// absolute path is dropped, above the start of a relative one kept. The empty path is ".".
std::string normalize(std::string_view path);

// The parts joined with "/" (empty parts skipped) and normalised; nothing to join gives ".".
std::string join(const std::vector<std::string>& parts);

// From the last part back to the first absolute one, joined onto `working_folder` when none is
// absolute; normalised, without a trailing "/" (but "/" itself).
std::string resolve(const std::vector<std::string>& parts, std::string_view working_folder);

// The last segment, trailing "/" ignored; without `suffix` when it ends in it and is longer.
std::string basename(std::string_view path, std::string_view suffix = {});

// Everything before the last segment, without its trailing "/": "." for a bare name, "/" for
// the root and its direct children.
std::string dirname(std::string_view path);

// The last segment's extension without its dot: the text after its last "." when that dot is
// neither its first nor its last character; empty otherwise.
std::string extname(std::string_view path);

bool is_absolute(std::string_view path);

}  // namespace shell::path_ops
