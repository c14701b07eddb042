#pragma once
// The default window icon, taken from the ICO compiled into the program.

#include <cstdint>
#include <optional>
#include <span>

#include "shell/context.h"

namespace config {

// The embedded icon's image of size × size pixels as RGBA; a size that is not positive means
// 32. Nothing when the icon holds no image of that size or it cannot be decoded.
std::optional<shell::Image> load_default_window_icon(int size);

// The same, from the given ICO file's bytes.
std::optional<shell::Image> load_default_window_icon(std::span<const std::uint8_t> ico, int size);

}  // namespace config
