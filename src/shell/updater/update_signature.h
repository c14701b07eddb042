#pragma once
// The check an update package passes before it is installed: the configured public key and the
// release's signature, each the Base64 of a minisign file's text, and the version that the
// signature's trusted comment names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace shell::updater {

common::Result<void> verify_update_signature(std::span<const std::uint8_t> data,
                                             std::string_view pubkey_base64,
                                             std::string_view signature_base64,
                                             std::string_view release_version);

// The text of Base64 `encoded`; fails when it is not Base64 or not UTF-8 text.
common::Result<std::string> decode_minisign_file(std::string_view encoded);

// Fails when the trusted comment has a "version:" field that names another version than the
// release's. A comment without one passes.
common::Result<void> check_signed_version(std::string_view trusted_comment,
                                          std::string_view release_version);

}  // namespace shell::updater
