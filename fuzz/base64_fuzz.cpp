// Base64 of update pieces: any text either decodes within the announced room or is refused, both
// entry points agree with each other and with the one-character-at-a-time reference, and the
// encoding of any bytes decodes back to them.

#include <cstring>
#include <memory>
#include <string>

#include "base64_reference.h"
#include "fuzz_support.h"
#include "main/update/base64.h"

namespace {

std::string encode(const std::uint8_t* data, std::size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t group = std::uint32_t{data[i]} << 16;
    if (i + 1 < size) group |= std::uint32_t{data[i + 1]} << 8;
    if (i + 2 < size) group |= data[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[group & 63] : '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fomel::update;
  const std::string_view input = fuzz::text(data, size);

  // Exactly the announced room, so that AddressSanitizer sees any write past it.
  const std::size_t room = base64_capacity(input.size());
  auto out = std::make_unique<std::uint8_t[]>(room);
  const auto written = decode_base64_into(input, out.get());
  const auto decoded = decode_base64(input);
  FUZZ_CHECK(written.has_value() == decoded.ok());
  if (written) {
    FUZZ_CHECK(*written <= room);
    FUZZ_CHECK(decoded->size() == *written);
    FUZZ_CHECK(std::equal(decoded->begin(), decoded->end(), out.get()));
  } else {
    FUZZ_CHECK(decoded.error() == kBadBase64);
  }
  const auto expected = fomel::testing::reference_base64(input);
  FUZZ_CHECK(expected.has_value() == written.has_value());
  if (expected) {
    FUZZ_CHECK(expected->size() == *written &&
               std::memcmp(expected->data(), out.get(), *written) == 0);
  }

  const auto round = decode_base64(encode(data, size));
  FUZZ_CHECK(round.ok());
  FUZZ_CHECK(round->size() == size && std::equal(round->begin(), round->end(), data));
  return 0;
}
