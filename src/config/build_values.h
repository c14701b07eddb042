#pragma once
// Values compiled in from the build's cache variables. Every address derives from the one host,
// so pointing a build at another host needs nothing but that variable.

#include <string>
#include <string_view>

namespace config {

// The maker's web host, e.g. "nuvro.example".
std::string_view maker_host();
// Base64 of the minisign public-key file that update packages are verified against.
std::string_view update_pubkey();

// "https://" + host + "/restaurant-pos": the page the till's window shows.
std::string_view pos_url();
// "https://" + host + "/docs/pos/latest.json": the update manifest.
std::string_view update_endpoint();
// "https://" + host + "/*": pages of the maker's own host (`host`: the build's, or another
// that a capability table is built for).
std::string maker_origin_pattern(std::string_view host = maker_host());
// "https://*." + host + "/*": pages of any sub-domain of it.
std::string maker_subdomain_pattern(std::string_view host = maker_host());

}  // namespace config
