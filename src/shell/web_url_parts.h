#pragma once
// The pieces of the URL Standard's parser that the URL patterns' canonicalisers use too: the
// percent-encode sets, IPv4 hosts and dot segments.

#include <optional>
#include <string>
#include <string_view>

namespace shell::web_url_parts {

// Each set holds the C0 controls, DEL and every non-ASCII byte (a code point above U+007E is
// encoded byte by byte from its UTF-8 form), and the bytes that name it besides.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

void append_percent_encoded(std::string& out, char c, EncodeSet set);
std::string percent_encoded(std::string_view text, EncodeSet set);

// U+0000, tab, line feed, carriage return, space and # / : < > ? @ [ \ ] ^ |.
bool is_forbidden_host_byte(char c);
// Those, every other C0 control, "%" and DEL.
bool is_forbidden_domain_byte(char c);

// A host whose last label (a trailing dot aside) is a number: an IPv4 address or nothing.
bool ends_in_a_number(std::string_view host);
// The address in dotted decimal: one to four parts, each decimal, octal after a leading "0" or
// hexadecimal after "0x", the last filling the bytes the others leave ("1.65535" is
// 1.0.255.255). Nothing when it is no address.
std::optional<std::string> ipv4_address_text(std::string_view host);

// ".", "%2e" and "..", ".%2e", "%2e.", "%2e%2e" in either case.
bool is_single_dot_segment(std::string_view segment);
bool is_double_dot_segment(std::string_view segment);

}  // namespace shell::web_url_parts
