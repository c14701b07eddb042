#include "platform/idna.h"

#include <windows.h>

#include <climits>

#include "platform/win32/wide_text.h"

namespace platform {

// The system's own IDNA conversion. Unlike ICU it applies the DNS length limits, so a name that
// only UTS #46 without length checks would take fails here.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain) {
  const std::wstring wide = win32::to_wide(utf8_domain);
  if (wide.empty() || wide.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const int needed = IdnToAscii(0, wide.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  const int written = IdnToAscii(0, wide.data(), length, out.data(), needed);
  if (written <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return win32::from_wide(out);
}

}  // namespace platform
