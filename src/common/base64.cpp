#include "common/base64.h"

#include <array>

namespace common {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    // Padding stands only at the end of the last group, after two or three characters.
    std::size_t carried = 4;
    if (last && text[at + 3] == '=') carried = text[at + 2] == '=' ? 2 : 3;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < carried; ++i) {
      const std::uint8_t value = kTable[static_cast<unsigned char>(text[at + i])];
      if (value == kInvalid) return std::nullopt;
      bits |= static_cast<std::uint32_t>(value) << (18 - 6 * i);
    }
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (carried >= 3) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (carried == 4) out.push_back(static_cast<std::uint8_t>(bits));
    // Bits of the last character that no byte uses must be zero, or two texts would give one job.
    const std::uint32_t unused = carried == 2 ? 0xFFFF : carried == 3 ? 0xFF : 0;
    if ((bits & unused) != 0) return std::nullopt;
  }
  return out;
}

}  // namespace common
