#pragma once
// Whole-file reads and writes for the few files the till reads back.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// The whole content of a regular file. A folder, a device or a pipe at the path is refused
// rather than waited on. The error is the system error text.
common::Result<std::string> read_regular_file(const std::string& path);

// The content of a small file that the till itself writes: a regular file, not a link, of at
// most `limit` bytes. A link at the path (whatever it points to), a folder, a device, a pipe or
// a longer file is refused, never waited on and never read past the limit. The error is the
// system error text.
common::Result<std::string> read_small_regular_file(const std::string& path, std::size_t limit);

// Gives the file at `path` exactly `bytes`, so that at every moment, also when the process is
// killed or the disk fills up, the file holds either its previous content or the new one whole:
// a new file beside it in the same folder, flushed to disk, is renamed over it. The error is the
// system error text, or "failed to write whole buffer" when the system stops taking bytes.
common::Result<void> replace_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace platform
