#pragma once
// minisign public keys and signatures (the format of the `minisign` tool), verified with
// libsodium. Both the legacy algorithm "Ed" (Ed25519 over the file itself) and the pre-hashed
// "ED" (Ed25519 over the file's BLAKE2b-512) are accepted.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace shell::updater {

inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kUnexpectedKeyId =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file: a comment line, then the Base64 key line.
common::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// The text of a signature file: the untrusted comment, the signature line, the trusted comment
// and the global signature line.
common::Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Checks the key id, the signature of `data` and the global signature that binds the trusted
// comment to it.
common::Result<void> verify_minisign(const MinisignPublicKey& key,
                                     const MinisignSignature& signature,
                                     std::span<const std::uint8_t> data);

}  // namespace shell::updater
