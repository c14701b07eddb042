#include "shell/media_access.h"

#include <cstddef>

#include "shell/admission.h"
#include "shell/origin.h"

extern const unsigned char nuvro_script_media_census[];
extern const std::size_t nuvro_script_media_census_size;

namespace shell {
namespace {

bool admitted(const CapabilityTable& table, std::string_view window_label, std::string_view uri) {
  const AddressClass address = classify_address(uri);
  const CallOrigin origin{address.kind, address.url ? &*address.url : nullptr};
  return admits_page(table, window_label, window_label, origin);
}

}  // namespace

std::string_view media_census_script() {
  return {reinterpret_cast<const char*>(nuvro_script_media_census), nuvro_script_media_census_size};
}

bool grants_media(const CapabilityTable& table, std::string_view window_label,
                  std::string_view shown_uri, std::optional<std::string_view> census) {
  // Both addresses: while a navigation is under way the engine already shows the next one, and
  // the census reads the document that still runs.
  return census && admitted(table, window_label, shown_uri) &&
         admitted(table, window_label, *census);
}

}  // namespace shell
