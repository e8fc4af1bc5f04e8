#pragma once
// The SHA-512 digest of a download, taken block by block as install reads the file back
// (read_back.h), so that the signature binds the bytes that are then started.

#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <span>

namespace fomel::update {

using Sha512Digest = std::array<std::uint8_t, SHA512_DIGEST_SIZE>;

class StreamDigest {
 public:
  StreamDigest() { sha512_init(&ctx_); }

  void update(std::span<const std::uint8_t> bytes) {
    sha512_update(&ctx_, bytes.size(), bytes.data());
  }

  // The digest of everything so far; the accumulator goes on unchanged.
  Sha512Digest digest() const;

 private:
  sha512_ctx ctx_;
};

}  // namespace fomel::update
