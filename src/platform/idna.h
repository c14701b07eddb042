#pragma once
// International domain names in their ASCII form, as web addresses carry them.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTS #46 ToASCII of a UTF-8 domain with the options of the URL Standard: non-transitional
// processing, the bidi and joiner checks, no STD3 rules, no hyphen checks and no DNS length
// check, so empty labels and long names pass. Nothing when the name has no ASCII form (an
// ill-formed punycode label, a disallowed character, a bidi or joiner rule broken).
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

}  // namespace platform
