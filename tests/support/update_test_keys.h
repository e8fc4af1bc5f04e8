#pragma once
// Ed25519 keys for the tests of signed installers, made from fixed seeds so that every run signs
// the same way, and the signature of a download as the release process makes it.

#include <nettle/base64.h>
#include <nettle/eddsa.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "main/update/stream_digest.h"
#include "main/update/update_signature.h"

namespace update_test {

struct TestKey {
  explicit TestKey(std::uint8_t fill) {
    seed.fill(fill);
    ed25519_sha512_public_key(pub.data(), seed.data());
  }

  // The base64 signature of `content` downloaded under `name`.
  std::string sign(std::string_view name, std::string_view content) const {
    fomel::update::StreamDigest digest;
    digest.update({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    return sign_message(fomel::update::signed_message(name, content.size(), digest.digest()));
  }

  std::string sign_message(std::span<const std::uint8_t> message) const {
    std::array<std::uint8_t, ED25519_SIGNATURE_SIZE> raw{};
    ed25519_sha512_sign(pub.data(), seed.data(), message.size(), message.data(), raw.data());
    std::string text(BASE64_ENCODE_RAW_LENGTH(raw.size()), '\0');
    base64_encode_raw(text.data(), raw.size(), raw.data());
    return text;
  }

  std::array<std::uint8_t, ED25519_KEY_SIZE> seed{};
  fomel::update::PublicKey pub{};
};

}  // namespace update_test
