#include "main/update/update_signature.h"

#include <nettle/base64.h>
#include <nettle/eddsa.h>

#include <algorithm>

#include "main/update/base64.h"

namespace fomel::update {
namespace {

std::uint8_t* put_be64(std::uint8_t* out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) *out++ = static_cast<std::uint8_t>(value >> shift);
  return out;
}

std::string_view trim_spaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::uint8_t> signed_message(std::string_view filename, std::uint64_t received,
                                         const Sha512Digest& digest) {
  std::vector<std::uint8_t> message(kSignedMessagePrefix.size() + 8 + filename.size() + 8 +
                                    digest.size());
  std::uint8_t* at =
      std::copy(kSignedMessagePrefix.begin(), kSignedMessagePrefix.end(), message.data());
  at = put_be64(at, filename.size());
  at = std::copy(filename.begin(), filename.end(), at);
  at = put_be64(at, received);
  std::copy(digest.begin(), digest.end(), at);
  return message;
}

std::optional<PublicKey> parse_public_key(std::string_view base64) {
  constexpr std::size_t kEncoded = BASE64_ENCODE_RAW_LENGTH(kPublicKeySize);
  if (base64.size() != kEncoded) return std::nullopt;
  // Nettle's decoder skips whitespace and accepts left-over bits; encoding the result again and
  // comparing keeps only the one canonical spelling of each key.
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  std::array<std::uint8_t, BASE64_DECODE_LENGTH(kEncoded)> decoded{};
  std::size_t size = decoded.size();
  if (!base64_decode_update(&ctx, &size, decoded.data(), base64.size(), base64.data()) ||
      !base64_decode_final(&ctx) || size != kPublicKeySize) {
    return std::nullopt;
  }
  std::array<char, kEncoded> again{};
  base64_encode_raw(again.data(), kPublicKeySize, decoded.data());
  if (std::string_view(again.data(), again.size()) != base64) return std::nullopt;
  PublicKey key{};
  std::copy_n(decoded.begin(), key.size(), key.begin());
  return key;
}

shell::Result<std::vector<PublicKey>> parse_public_key_list(std::string_view list) {
  std::vector<PublicKey> keys;
  if (trim_spaces(list).empty()) return keys;
  std::size_t position = 1;
  for (std::size_t start = 0;; ++position) {
    const std::size_t comma = list.find(',', start);
    const std::string_view entry = trim_spaces(list.substr(start, comma - start));
    const auto key = parse_public_key(entry);
    if (!key) {
      return shell::make_error("key " + std::to_string(position) + " (`" + std::string(entry) +
                               "`) is not the base64 of a 32-byte Ed25519 public key");
    }
    keys.push_back(*key);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return keys;
}

shell::Result<void> check_signature(std::span<const PublicKey> keys,
                                    const std::optional<std::string>& signature,
                                    std::string_view filename, std::uint64_t received,
                                    const Sha512Digest& digest) {
  if (!signature) return shell::make_error(kSignatureRequired);
  const auto bytes = decode_base64(*signature);
  if (!bytes || bytes->size() != kSignatureSize) return shell::make_error(kBadSignature);
  const std::vector<std::uint8_t> message = signed_message(filename, received, digest);
  for (const PublicKey& key : keys) {
    if (ed25519_sha512_verify(key.data(), message.size(), message.data(), bytes->data()) == 1) {
      return {};
    }
  }
  return shell::make_error(kBadSignature);
}

}  // namespace fomel::update
