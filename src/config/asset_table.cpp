#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstddef>
#include <memory>

extern const unsigned char nuvro_asset_index_html_br[];
extern const std::size_t nuvro_asset_index_html_br_size;

namespace config {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// One whole brotli stream, decoded; nothing when it is corrupt, truncated or followed by more.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  // Text compresses a few times over; start near that and double when the decoder asks for room.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size() * 4, 1024));
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  std::size_t written = 0;
  for (;;) {
    std::uint8_t* next_out = out.data() + written;
    std::size_t avail_out = out.size() - written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = static_cast<std::size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // bytes beyond the stream's end: not one stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input given: the stream is truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const auto entry = entries_.find(key);
  if (entry == entries_.end()) return std::nullopt;
  return brotli_decompress(entry->second);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetTable::iter() const {
  return {entries_.begin(), entries_.end()};
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view) const {
  return {};
}

AssetTable embedded_asset_table() {
  return AssetTable({{"/index.html", {nuvro_asset_index_html_br, nuvro_asset_index_html_br_size}}});
}

}  // namespace config
