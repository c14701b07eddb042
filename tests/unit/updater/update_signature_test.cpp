/*
 * Tests verify_update_signature, which checks installer bytes against a Base64 public key, a
 * Base64 signature file in minisign's line format and the version the update endpoint announced.
 * It also tests check_signed_version, which matches a trusted comment's version field against a
 * release. The fixture's verify helper turns each result into "ok" or the error text, so fixture
 * tests compare a single string. Signatures come from the two test key pairs; line, replace_line
 * and with_algorithm rewrite one line, or the algorithm bytes inside a line, to build each broken
 * input.
 */
#include "shell/updater/update_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/text.h"
#include "shell/updater/minisign.h"
#include "support/minisign_keys.h"

namespace {

using shell::updater::verify_update_signature;
using test_support::base64_of;
using test_support::MinisignKeyPair;
using Algorithm = MinisignKeyPair::Algorithm;

// The explicit length of 24 keeps the embedded NUL and every byte after it; the constructor
// without a length would stop at the NUL.
const std::string kInstaller = std::string("MZ\x90\0\x03 installer bytes \xff\xfe", 24);

// A view over the string's own bytes, with no copy, so it is valid only while text lives; verify
// passes a reference parameter, which outlives the call.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Zero-based: it skips index newlines and takes the text up to the next one, without the newline.
// For "a\nb\nc\n" and index 1, start becomes 2, the next newline is at 3, and the result is "b". A
// last line with no newline comes back whole, because npos minus start asks substr for the rest.
std::string line(const std::string& file, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

// The tail kept from end starts with the line's own newline, so the line terminators stay as they
// were. The replaced line must end in a newline: with end at npos, substr(npos) throws
// std::out_of_range.
std::string replace_line(const std::string& file, int index, const std::string& text) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  const std::size_t end = file.find('\n', start);
  return file.substr(0, start) + text + file.substr(end);
}

// The Base64 line with its first two bytes (the algorithm) replaced.
std::string with_algorithm(const std::string& base64_line, const std::string& algorithm) {
  // The line must decode. Only the first two decoded bytes change, and the result is re-encoded as
  // Base64.
  auto bytes = common::decode_base64(base64_line).value();
  bytes[0] = static_cast<std::uint8_t>(algorithm[0]);
  bytes[1] = static_cast<std::uint8_t>(algorithm[1]);
  return base64_of(std::string(bytes.begin(), bytes.end()));
}

class UpdateSignature : public testing::Test {
 protected:
  // Every test signs with, or checks against, one of these pairs, so the fixture fails early
  // unless both report ok().
  void SetUp() override { ASSERT_TRUE(keys().ok() && other_keys().ok()) << "minisign -G failed"; }

  // Defaults to the installer bytes and the announced version "1.3.0", so most tests pass only a
  // key and a signature.
  static std::string verify(const std::string& pubkey, const std::string& signature,
                            const std::string& data = kInstaller,
                            const std::string& version = "1.3.0") {
    const auto result = verify_update_signature(bytes_of(data), pubkey, signature, version);
    return result ? "ok" : result.error();
  }

  static const MinisignKeyPair& keys() { return test_support::test_keys(); }
  static const MinisignKeyPair& other_keys() { return test_support::other_test_keys(); }
};

TEST_F(UpdateSignature, AcceptsBothAlgorithmsOfTheMinisignCommand) {
  for (const auto algorithm : {Algorithm::kPrehashed, Algorithm::kLegacy}) {
    // The trusted comment carries no version field, so the announced "1.3.0" has nothing to
    // contradict; the same case passes check_signed_version in SignedVersion below.
    const std::string signature = keys().sign(kInstaller, "timestamp:1\tfile:x", algorithm);
    EXPECT_EQ(verify(keys().public_key_base64(), signature), "ok");
  }
}

TEST_F(UpdateSignature, RefusesWhatTheKeyDidNotSign) {
  for (const auto algorithm : {Algorithm::kPrehashed, Algorithm::kLegacy}) {
    SCOPED_TRACE(algorithm == Algorithm::kLegacy ? "legacy" : "prehashed");
    const std::string signature = keys().sign(kInstaller, "timestamp:1", algorithm);
    // A signature made by keys() and checked against the other pair's key gives kUnexpectedKeyId,
    // a separate result from a failed signature.
    EXPECT_EQ(verify(other_keys().public_key_base64(), signature),
              shell::updater::kUnexpectedKeyId);
    std::string tampered = kInstaller;
    // Flipping one bit of one byte gives data of the same length that the signature no longer
    // covers.
    tampered[5] ^= 1;
    EXPECT_EQ(verify(keys().public_key_base64(), signature, tampered),
              shell::updater::kVerificationFailed);
    EXPECT_EQ(verify(keys().public_key_base64(), signature, kInstaller + "x"),
              shell::updater::kVerificationFailed);

    // A trusted comment changed after signing no longer matches the global signature.
    const std::string file = keys().signature_file(kInstaller, "version:1.3.0", algorithm);
    // Index 2 is the trusted comment line. The announced version is raised to 1.4.0 as well, so
    // the version check agrees, and only the global signature can refuse the edit.
    const std::string forged = replace_line(file, 2, "trusted comment: version:1.4.0");
    EXPECT_EQ(verify(keys().public_key_base64(), base64_of(forged), kInstaller, "1.4.0"),
              shell::updater::kVerificationFailed);
  }
}

TEST_F(UpdateSignature, AnotherFilesGlobalSignatureIsRefused) {
  const std::string file = keys().signature_file(kInstaller, "version:1.3.0");
  const std::string other = keys().signature_file("other", "version:1.3.0");
  EXPECT_EQ(verify(keys().public_key_base64(), base64_of(replace_line(file, 3, line(other, 3)))),
            shell::updater::kVerificationFailed);
}

TEST_F(UpdateSignature, AlgorithmsOutsideMinisignAreNamed) {
  const std::string key_file = keys().public_key_file();
  const std::string sig_file = keys().signature_file(kInstaller, "t");
  const std::string signature = base64_of(sig_file);
  // Index 1 is the Base64 key line. Changing its algorithm bytes gives kUnexpectedAlgorithm, while
  // changing the signature's own algorithm gives the distinct kUnsupportedAlgorithm.
  EXPECT_EQ(verify(base64_of(replace_line(key_file, 1, with_algorithm(line(key_file, 1), "ED"))),
                   signature),
            shell::updater::kUnexpectedAlgorithm);
  EXPECT_EQ(verify(keys().public_key_base64(),
                   base64_of(replace_line(sig_file, 1, with_algorithm(line(sig_file, 1), "Ex")))),
            shell::updater::kUnsupportedAlgorithm);
}

TEST_F(UpdateSignature, FilesOutOfMinisignShapeAreInvalidEncoding) {
  const std::string key_file = keys().public_key_file();
  const std::string sig_file = keys().signature_file(kInstaller, "t");
  const std::string key = base64_of(key_file);
  const std::string signature = base64_of(sig_file);
  const std::string key_line = line(key_file, 1);
  const struct {
    const char* what;
    std::string key, signature;
  } cases[] = {
      {"key without its key line", base64_of(line(key_file, 0) + "\n"), signature},
      {"key line not Base64", base64_of(replace_line(key_file, 1, "RW!!")), signature},
      {"key line too short", base64_of(replace_line(key_file, 1, key_line.substr(0, 52))),
       signature},
      {"signature of three lines", key,
       base64_of(sig_file.substr(0, sig_file.rfind('\n', sig_file.size() - 2) + 1))},
      {"untrusted comment line missing its prefix", key,
       base64_of(replace_line(sig_file, 0, "comment: x"))},
      {"trusted comment line missing its prefix", key,
       base64_of(replace_line(sig_file, 2, "trusted: x"))},
      {"signature line cut", key, base64_of(replace_line(sig_file, 1, "RURfR9XE"))},
      {"global signature cut", key, base64_of(replace_line(sig_file, 3, "Q2TQGv2P"))},
      {"empty files", base64_of(""), base64_of("")},
  };
  for (const auto& c : cases) {
    // The streamed case text names the failing case in the test output.
    EXPECT_EQ(verify(c.key, c.signature), shell::updater::kInvalidEncoding) << c.what;
  }
}

TEST_F(UpdateSignature, CarriageReturnsOfAWindowsEditorAreNoFault) {
  std::string sig_file = keys().signature_file(kInstaller, "version:1.3.0");
  // Every line ends in "\r\n" after this, yet the file must still verify.
  common::replace_all(sig_file, "\n", "\r\n");
  EXPECT_EQ(verify(keys().public_key_base64(), base64_of(sig_file)), "ok");
}

TEST_F(UpdateSignature, OuterBase64FaultsNameTheFaultAndItsPlace) {
  const std::string signature = keys().sign(kInstaller, "t");
  // The '!' follows twelve valid characters, so the reported offset is 12 and counts from zero.
  EXPECT_EQ(verify("dW50cnVzdGVk!", signature), "invalid Base64 byte 0x21 ('!') at offset 12");
  // Dropping one character leaves a length of size()-1; a valid signature's Base64 length is a
  // multiple of 4, so size()-1 is not.
  EXPECT_EQ(
      verify(keys().public_key_base64(), signature.substr(1)),
      "invalid Base64 length " + std::to_string(signature.size() - 1) + " (not a multiple of 4)");
}

TEST_F(UpdateSignature, DecodedBytesThatAreNotTextAreQuoted) {
  // Valid outer Base64 whose decoded bytes include 0xFF and 0xFE, which are not UTF-8 text.
  const std::string binary = base64_of("untrusted comment: \xff\xfe\n");
  // The message quotes the Base64 value exactly as given, and it is the same whether the bad value
  // is passed as the key or as the signature.
  EXPECT_EQ(verify(binary, keys().sign(kInstaller, "t")),
            "The value \"" + binary +
                "\" could not be decoded: it must be valid Base64 text, the contents of the .sig "
                "file that the Till bundler writes.");
  EXPECT_EQ(verify(keys().public_key_base64(), binary),
            "The value \"" + binary +
                "\" could not be decoded: it must be valid Base64 text, the contents of the .sig "
                "file that the Till bundler writes.");
}

TEST_F(UpdateSignature, SignedVersionMustBeTheAnnouncedOne) {
  // The version field sits between other tab-separated fields of the trusted comment.
  const std::string signature = keys().sign(kInstaller, "timestamp:1\tversion:1.4.0\tfile:x");
  EXPECT_EQ(verify(keys().public_key_base64(), signature, kInstaller, "1.3.0"),
            "The update was signed for version 1.4.0 but the update endpoint announced version "
            "1.3.0. The endpoint response may have been tampered with to force installing a "
            "different release.");
  // The same signature is accepted once the announced version matches the signed one.
  EXPECT_EQ(verify(keys().public_key_base64(), signature, kInstaller, "1.4.0"), "ok");
}

// From these cases: fields are split at tabs, and only a field that begins with "version:" counts,
// so an absent version field or an empty comment passes. Leading 'v's are ignored on either side
// when both values are full versions, and pre-release and build parts must match. "1.3" against
// "v1.3" fails, so the fallback compares texts as they are, and an empty version value fails.
TEST(SignedVersion, ComparesAsVersionsOrElseAsTexts) {
  const struct {
    const char* comment;
    const char* release;
    bool passes;
  } cases[] = {
      {"timestamp:1797371816\tfile:nuvro.exe", "1.3.0", true},
      {"", "1.3.0", true},
      {"version:1.3.0", "1.3.0", true},
      {"version:v1.3.0", "1.3.0", true},
      {"version:1.3.0", "vv1.3.0", true},
      {"version:1.3.0-beta.1", "1.3.0-beta.1", true},
      {"version:1.3.0-beta.1", "1.3.0-beta.2", false},
      {"version:1.3.0+build.7", "1.3.0+build.8", false},
      {"version:1.3.0", "1.3.1", false},
      {"a:b\tversion:1.3\tc:d", "1.3", true},
      {"version:1.3", "v1.3", false},
      {"version:", "1.3.0", false},
      {"note version:9.9.9", "1.3.0", true},  // not a field that begins with "version:"
  };
  for (const auto& c : cases) {
    const auto result = shell::updater::check_signed_version(c.comment, c.release);
    EXPECT_EQ(static_cast<bool>(result), c.passes) << c.comment << " / " << c.release;
  }
}

}  // namespace
