/*
 * Checks an update package against a minisign key and signature, each given as the Base64 of the
 * file's text. Both are decoded and parsed, and the signature is verified over the data. Only then
 * is the version in the signature's trusted comment compared with the version the update service
 * announced. The first failure ends the check, and its text is returned.
 */
#include "shell/updater/update_signature.h"

#include "common/base64.h"
#include "common/text.h"
#include "shell/context.h"
#include "shell/updater/minisign.h"

namespace shell::updater {
namespace {

constexpr std::string_view kVersionField = "version:";

std::string not_text(std::string_view encoded) {
  return "The value \"" + std::string(encoded) +
         "\" could not be decoded: it must be valid Base64 text, the contents of the .sig "
         "file that the Till bundler writes.";
}

std::string version_mismatch(std::string_view signed_version, std::string_view release_version) {
  return "The update was signed for version " + std::string(signed_version) +
         " but the update endpoint announced version " + std::string(release_version) +
         ". The endpoint response may have been tampered with to force installing a different "
         "release.";
}

std::string_view without_leading_v(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  return version;
}

bool same_version(std::string_view a, std::string_view b) {
  // Leading "v"s are stripped from both sides first, so "vv2.0.0" equals "2.0.0".
  const auto left = parse_semver(without_leading_v(a));
  const auto right = parse_semver(without_leading_v(b));
  // When either side is not valid SemVer, the raw texts must match byte for byte, leading "v"s
  // included.
  if (!left || !right) return a == b;
  return left->major == right->major && left->minor == right->minor &&
         left->patch == right->patch && left->pre == right->pre && left->build == right->build;
}

}  // namespace

common::Result<std::string> decode_minisign_file(std::string_view encoded) {
  auto bytes = common::decode_base64(encoded);
  // A Base64 fault passes the decoder's own text on; only a UTF-8 fault uses the message that
  // quotes the input.
  if (!bytes) return common::fail(std::move(bytes).error());
  std::string text(bytes->begin(), bytes->end());
  if (!common::is_valid_utf8(text)) return common::fail(not_text(encoded));
  return text;
}

common::Result<void> check_signed_version(std::string_view trusted_comment,
                                          std::string_view release_version) {
  std::string_view rest = trusted_comment;
  // Fields are tab-separated, and the first one starting with "version:" decides. For
  // "timestamp:1700000000\tfile:app.tar.gz\tversion:v1.2.0" against "1.2.0", the third field
  // matches and the check passes.
  for (;;) {
    const std::size_t tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    if (field.starts_with(kVersionField)) {
      const std::string_view signed_version = field.substr(kVersionField.size());
      if (!same_version(signed_version, release_version)) {
        return common::fail(version_mismatch(signed_version, release_version));
      }
      return {};
    }
    // The last field has no tab after it; reaching it without a version field accepts the comment,
    // as does an empty comment.
    if (tab == std::string_view::npos) return {};
    rest.remove_prefix(tab + 1);
  }
}

common::Result<void> verify_update_signature(std::span<const std::uint8_t> data,
                                             std::string_view pubkey_base64,
                                             std::string_view signature_base64,
                                             std::string_view release_version) {
  auto key_text = decode_minisign_file(pubkey_base64);
  if (!key_text) return common::fail(std::move(key_text).error());
  auto key = parse_minisign_public_key(*key_text);
  if (!key) return common::fail(std::move(key).error());
  auto signature_text = decode_minisign_file(signature_base64);
  if (!signature_text) return common::fail(std::move(signature_text).error());
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return common::fail(std::move(signature).error());
  // The version check runs only after verify_minisign succeeds, so the comment it reads belongs to
  // a verified signature.
  if (auto verified = verify_minisign(*key, *signature, data); !verified) return verified;
  return check_signed_version(signature->trusted_comment, release_version);
}

}  // namespace shell::updater
