#pragma once
// Publisher signatures of installers. A build with trusted Ed25519 keys starts no download that
// one of them has not signed. The signed message, format 1, is the concatenation of
//   the 16 bytes "fomel-update-v1" and a zero byte,
//   the byte length of the file name, 8 bytes big-endian,
//   the file name exactly as the page passed it to begin (its UTF-8 bytes, before sanitising),
//   the number of bytes received, 8 bytes big-endian,
//   the 64-byte SHA-512 digest of those bytes,
// signed as it is (Ed25519 as in RFC 8032, not its pre-hashed variant). The name is bound before
// sanitising because the name decides what is started; the length before it keeps a name from
// running into the count.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/update/stream_digest.h"
#include "shell/result.h"

namespace fomel::update {

inline constexpr const char* kSignatureRequired = "signature required";
inline constexpr const char* kBadSignature = "bad signature";

inline constexpr std::string_view kSignedMessagePrefix{"fomel-update-v1\0", 16};
inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;

using PublicKey = std::array<std::uint8_t, kPublicKeySize>;

std::vector<std::uint8_t> signed_message(std::string_view filename, std::uint64_t received,
                                         const Sha512Digest& digest);

// A key as the build setting holds it: the canonical base64 of 32 bytes (43 symbols and one '=').
// nullopt for anything else, whitespace included.
std::optional<PublicKey> parse_public_key(std::string_view base64);

// The comma-separated key list of the build setting; empty text means no keys. The error names the
// first entry that is not a key (by its position, from 1) and shows it.
shell::Result<std::vector<PublicKey>> parse_public_key_list(std::string_view list);

// Errors: "signature required" when no signature is given; "bad signature" when it is not base64
// (the rules of update pieces) of 64 bytes, or when none of `keys` signed this message.
shell::Result<void> check_signature(std::span<const PublicKey> keys,
                                    const std::optional<std::string>& signature,
                                    std::string_view filename, std::uint64_t received,
                                    const Sha512Digest& digest);

}  // namespace fomel::update
