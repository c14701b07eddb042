#pragma once
// A receipt job straight to a serial port.

#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"

namespace printing {

// Opens the port that the id names, writes every byte, waits until they have left and closes
// the port in every outcome. A failure is the text the page is given.
common::Result<void> serial_print(std::string_view id, std::span<const std::uint8_t> job);

}  // namespace printing
