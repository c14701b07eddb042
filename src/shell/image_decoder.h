#pragma once
// Decoding images belongs to the web-view host, which carries an image library for its own
// drawing anyway; the engine-neutral shell and the system code above it link none.

#include <cstdint>
#include <optional>
#include <span>

#include "shell/context.h"

namespace shell {

// A whole PNG file as tightly packed 8-bit RGBA (an alpha channel added where the file has
// none); nothing when the bytes are not a PNG that decodes cleanly. Defined by the host a
// program links.
std::optional<Image> decode_png(std::span<const std::uint8_t> png);

}  // namespace shell
