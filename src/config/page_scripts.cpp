#include "config/page_scripts.h"

#include <cstddef>

extern const unsigned char nuvro_script_bridge[];
extern const std::size_t nuvro_script_bridge_size;
extern const unsigned char nuvro_script_till_api[];
extern const std::size_t nuvro_script_till_api_size;
extern const unsigned char nuvro_script_till_updater[];
extern const std::size_t nuvro_script_till_updater_size;

namespace config {
namespace {

// The embedded bytes are followed by a NUL that is not part of the text.
std::string_view text_of(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

std::vector<std::string_view> page_api_scripts() {
  return {text_of(nuvro_script_till_api, nuvro_script_till_api_size),
          text_of(nuvro_script_till_updater, nuvro_script_till_updater_size)};
}

std::string_view bridge_script() {
  return text_of(nuvro_script_bridge, nuvro_script_bridge_size);
}

}  // namespace config
