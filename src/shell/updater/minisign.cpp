/*
 * Reads minisign public-key and signature files and verifies data against them with libsodium's
 * Ed25519. Both parsers split the text into lines, Base64-decode a fixed-size payload line, read
 * its two-byte algorithm tag and copy the key id and the key or signature from fixed offsets.
 * verify_minisign then requires matching key ids, verifies the data signature (over a BLAKE2b
 * digest when the signature is prehashed) and then the global signature over the signature
 * followed by the trusted comment.
 */
#include "shell/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "common/base64.h"

namespace shell::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
// Two algorithm bytes, an eight-byte key id, then the 32-byte key or the 64-byte signature; the
// offsets 2 and 10 used below follow from this layout.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

common::Unexpected<std::string> fail_with(std::string_view text) {
  return common::fail(std::string(text));
}

// Lines end in LF, or CR LF when the file went through a Windows editor. Nothing else is cut:
// the trusted comment is signed as it stands.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // With no LF left, find returns npos and min turns it into the rest of the text, which becomes
    // the last line.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Skips the LF too, so a final LF adds no empty line ("a\nb\n" gives two lines), while an
    // empty line inside, as in "a\n\nb", is kept.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Spaces and tabs around the Base64 are cut; the decoded payload must have exactly `size` bytes,
// or the error is the invalid-encoding text.
common::Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  auto bytes = common::decode_base64(line);
  if (!bytes || bytes->size() != size) return fail_with(kInvalidEncoding);
  return std::move(bytes).value();
}

// Needs at least two bytes, which decode_line's exact size check guarantees.
std::string_view algorithm_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), 2};
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from,
               std::size_t at) {
  // The caller keeps at + N within `from`: 10 + 32 = 42 and 10 + 64 = 74 are exactly the payload
  // sizes.
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), N, to.begin());
}

bool sodium_ready() {
  // sodium_init returns 0 on first success and 1 when already initialized, so only a negative
  // result means failure, and calling it on every verification is allowed.
  return sodium_init() >= 0;
}

}  // namespace

common::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  // Only the second line is read; the first line, the comment, is not checked.
  if (lines.size() < 2) return fail_with(kInvalidEncoding);
  auto bytes = decode_line(lines[1], kPublicKeyBytes);
  if (!bytes) return common::fail(std::move(bytes).error());
  // A key must carry the legacy tag, so a key tagged "ED" fails here although signatures tagged
  // "ED" are accepted.
  if (algorithm_of(*bytes) != kLegacyAlgorithm) return fail_with(kUnexpectedAlgorithm);
  MinisignPublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

common::Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  // Lines after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail_with(kInvalidEncoding);
  }
  auto bytes = decode_line(lines[1], kSignatureBytes);
  if (!bytes) return common::fail(std::move(bytes).error());
  auto global = decode_line(lines[3], 64);
  if (!global) return common::fail(std::move(global).error());

  MinisignSignature signature;
  const std::string_view algorithm = algorithm_of(*bytes);
  // The tag decides whether verify_minisign hashes the data first; any tag other than these two
  // fails as unsupported.
  if (algorithm == kPrehashedAlgorithm) {
    signature.prehashed = true;
  } else if (algorithm != kLegacyAlgorithm) {
    return fail_with(kUnsupportedAlgorithm);
  }
  copy_into(signature.key_id, *bytes, 2);
  copy_into(signature.signature, *bytes, 10);
  // The comment is kept byte for byte after the prefix, since the global signature is checked over
  // exactly these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(signature.global_signature, *global, 0);
  return signature;
}

common::Result<void> verify_minisign(const MinisignPublicKey& key,
                                     const MinisignSignature& signature,
                                     std::span<const std::uint8_t> data) {
  // A different key id is reported before any cryptographic work.
  if (key.key_id != signature.key_id) return fail_with(kUnexpectedKeyId);
  if (!sodium_ready()) return fail_with(kVerificationFailed);

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const std::uint8_t* message = data.data();
  std::size_t message_size = data.size();
  if (signature.prehashed) {
    // An unkeyed BLAKE2b of the whole data at its maximum length of 64 bytes; the Ed25519 check
    // then runs over this digest instead of the data.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  // crypto_sign_verify_detached returns 0 only for a valid signature.
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_size,
                                  key.key.data()) != 0) {
    return fail_with(kVerificationFailed);
  }

  // The global signature covers the file signature followed by the trusted comment, so the
  // comment cannot be changed or moved to another file's signature.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return fail_with(kVerificationFailed);
  }
  return {};
}

}  // namespace shell::updater
