#pragma once
// Whole-file reads and writes for the few files the till reads back, and whole-file copies.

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

// Gives `to` a copy of the regular file `from`, with its rights, in the same way: read and
// written a buffer at a time, the copy is renamed over `to` only once it is whole and on the
// disk. A copy that fails leaves any file at `to` as it was and no new file beside it. The
// error is the system error text.
common::Result<void> copy_file_over(const std::string& from, const std::string& to);

}  // namespace platform
