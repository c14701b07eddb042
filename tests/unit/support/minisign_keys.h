#pragma once
// A minisign key pair made by the `minisign` command for one test run, and signatures made with
// it, in the Base64 form the update service hands out.

#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace test_support {

inline std::string base64_of(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

class MinisignKeyPair {
 public:
  enum class Algorithm { kPrehashed, kLegacy };

  MinisignKeyPair() {
    ok_ = run_quietly({minisign_program(), "-G", "-W", "-p", path_for_minisign(public_key_), "-s",
                       path_for_minisign(secret_key_)}) == 0;
  }
  // A pair made before, in `folder` (key.pub, and key.sec without a password).
  explicit MinisignKeyPair(const std::filesystem::path& folder)
      : public_key_(folder / "key.pub"), secret_key_(folder / "key.sec") {
    ok_ = std::filesystem::exists(public_key_) && std::filesystem::exists(secret_key_);
  }
  bool ok() const { return ok_; }

  std::string public_key_file() const { return read_file(public_key_.string()).value_or(""); }
  std::string public_key_base64() const { return base64_of(public_key_file()); }

  // The signature file's text for `data`; empty when minisign failed.
  std::string signature_file(const std::string& data, const std::string& trusted_comment,
                             Algorithm algorithm = Algorithm::kPrehashed) const {
    write_file(dir_ / "data", data);
    return signature_of_file(dir_ / "data", trusted_comment, algorithm);
  }
  // The same for a file, which minisign reads itself: a large one never enters this process.
  std::string signature_of_file(const std::filesystem::path& file,
                                const std::string& trusted_comment,
                                Algorithm algorithm = Algorithm::kPrehashed) const {
    std::vector<std::string> args = {minisign_program(),
                                     "-S",
                                     "-s",
                                     path_for_minisign(secret_key_),
                                     "-m",
                                     path_for_minisign(file),
                                     "-x",
                                     path_for_minisign(dir_ / "data.sig"),
                                     "-t",
                                     trusted_comment};
    if (algorithm == Algorithm::kLegacy) args.push_back("-l");
    if (run_quietly(args) != 0) return {};
    return read_file(dir_ / "data.sig").value_or("");
  }
  std::string sign(const std::string& data, const std::string& trusted_comment,
                   Algorithm algorithm = Algorithm::kPrehashed) const {
    return base64_of(signature_file(data, trusted_comment, algorithm));
  }

 private:
  TempDir dir_;
  std::filesystem::path public_key_ = dir_ / "key.pub";
  std::filesystem::path secret_key_ = dir_ / "key.sec";
  bool ok_ = false;
};

// Two key pairs of the run, made on first use and shared by every test of the program.
inline const MinisignKeyPair& test_keys() {
  static const MinisignKeyPair keys;
  return keys;
}
inline const MinisignKeyPair& other_test_keys() {
  static const MinisignKeyPair keys;
  return keys;
}

}  // namespace test_support
