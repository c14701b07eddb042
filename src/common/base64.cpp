/*
 * Decodes strict standard-alphabet Base64 in two passes. The first pass checks the whole text:
 * alphabet symbols before the first "=", only "=" after it, a length that is a multiple of four,
 * and at most two padding symbols in a legal place. A fault is therefore reported with its offset
 * before any byte is made. The second pass gathers six bits per symbol, emits each whole byte, and
 * rejects non-zero leftover bits.
 */
#include "common/base64.h"

#include <string>

namespace common {
namespace {

constexpr int kNotInAlphabet = -1;

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return kNotInAlphabet;
}

std::string hex_byte(unsigned char c) {
  constexpr char kDigits[] = "0123456789abcdef";
  return std::string("0x") + kDigits[c >> 4] + kDigits[c & 0xf];
}

std::string invalid_byte(unsigned char c, std::size_t offset) {
  std::string text = "invalid Base64 byte " + hex_byte(c);
  // Printable ASCII other than space is also shown as itself, e.g. 0x2a at 3 gives "invalid Base64
  // byte 0x2a ('*') at offset 3".
  if (c >= 0x21 && c < 0x7f) text += std::string(" ('") + static_cast<char>(c) + "')";
  return text + " at offset " + std::to_string(offset);
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::size_t padding_start = text.find('=');
  if (padding_start == std::string_view::npos) padding_start = text.size();
  for (std::size_t i = 0; i < padding_start; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (symbol_value(c) == kNotInAlphabet) return fail(invalid_byte(c, i));
  }
  for (std::size_t i = padding_start; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') continue;
    if (symbol_value(c) == kNotInAlphabet) return fail(invalid_byte(c, i));
    // Any byte after the first "=" that is not "=" fails. A byte outside the alphabet is named
    // itself, while an alphabet symbol such as the A in "QQ=A" is reported as a padding fault at
    // the first "=".
    return fail("invalid Base64 padding at offset " + std::to_string(padding_start));
  }
  if (text.size() % 4 != 0) {
    return fail("invalid Base64 length " + std::to_string(text.size()) + " (not a multiple of 4)");
  }
  const std::size_t padding = text.size() - padding_start;
  // padding_start % 4 counts the data symbols in the last group, and a group with 0 or 1 of them
  // cannot take padding. So "Q===" (three padding) and "====" fail, while "QQ==" (start 2) passes.
  if (padding > 2 || (padding > 0 && padding_start % 4 < 2)) {
    return fail("invalid Base64 padding at offset " + std::to_string(padding_start));
  }

  std::vector<std::uint8_t> bytes;
  // An upper bound: three bytes per whole group plus at most two from a padded last group.
  bytes.reserve(padding_start / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  // For "QQ==", each Q is 16; the twelve bits give byte 0x41 and leave four zero bits. "QR=="
  // leaves 0001 and is rejected below.
  for (std::size_t i = 0; i < padding_start; ++i) {
    bits =
        (bits << 6) | static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      // Keeping only the bits not yet emitted holds the accumulator under 8 bits between symbols,
      // so the 32-bit value never overflows.
      bits &= (1u << bit_count) - 1;
    }
  }
  // A canonical encoder leaves the bits below the last whole byte zero; others would let two
  // texts stand for the same bytes.
  if (bits != 0) {
    return fail("invalid last Base64 symbol at offset " + std::to_string(padding_start - 1) +
                " (its unused bits are not zero)");
  }
  return bytes;
}

}  // namespace common
