#include "main/update/stream_digest.h"

namespace fomel::update {

Sha512Digest StreamDigest::digest() const {
  // Nettle's digest call resets the context it finishes, so it finishes a copy.
  sha512_ctx finished = ctx_;
  Sha512Digest out{};
  sha512_digest(&finished, out.size(), out.data());
  return out;
}

}  // namespace fomel::update
