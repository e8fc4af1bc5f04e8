// sign-update: signs an installer for shells built with FOMEL_UPDATE_PUBLIC_KEYS.
//
//   sign-update public-key <key.pem>                  the key's public half, for the build setting
//   sign-update sign <key.pem> <file name> <installer>  the base64 signature for the page to send
//   sign-update message <file name> <installer>       the signed message's bytes, on standard
//                                                       output, for signing with another tool
//
// <key.pem> is an unencrypted Ed25519 private key in PKCS #8 PEM form, as
// `openssl genpkey -algorithm ed25519 -out key.pem` writes it. <file name> is the name exactly as
// the page will pass it to fomel_update_begin.

#include <nettle/base64.h>
#include <nettle/eddsa.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "main/update/stream_digest.h"
#include "main/update/update_signature.h"
#include "shell/result.h"

namespace {

using fomel::update::PublicKey;

constexpr const char* kUsage =
    "usage: sign-update public-key <key.pem>\n"
    "       sign-update sign <key.pem> <file name> <installer>\n"
    "       sign-update message <file name> <installer>\n";

// The seed of the key; wiped when it goes.
struct PrivateKey {
  std::array<std::uint8_t, ED25519_KEY_SIZE> seed{};
  PrivateKey() = default;
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  ~PrivateKey() { explicit_bzero(seed.data(), seed.size()); }
};

std::string os_error(int err) {
  return std::string(strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string base64(const std::uint8_t* data, std::size_t size) {
  std::string text(BASE64_ENCODE_RAW_LENGTH(size), '\0');
  base64_encode_raw(text.data(), size, data);
  return text;
}

// An Ed25519 PKCS #8 structure of RFC 8410 without the optional public key is always these 16
// bytes followed by the 32-byte seed.
constexpr std::uint8_t kPkcs8Prefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                         0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

shell::Result<void> read_private_key(const std::string& path, PrivateKey& key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return shell::make_error(path + ": " + os_error(errno));
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  const std::string refused = path +
                              ": not an unencrypted Ed25519 private key in PEM form (make one with "
                              "`openssl genpkey -algorithm ed25519 -out key.pem`)";
  constexpr std::string_view begin = "-----BEGIN PRIVATE KEY-----";
  constexpr std::string_view end = "-----END PRIVATE KEY-----";
  const auto from = pem.find(begin);
  const auto to = from == std::string::npos ? from : pem.find(end, from);
  if (to == std::string::npos) return shell::make_error(refused);
  const std::string body = pem.substr(from + begin.size(), to - from - begin.size());

  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  std::vector<std::uint8_t> der(BASE64_DECODE_LENGTH(body.size()));
  std::size_t size = der.size();
  const bool decoded = base64_decode_update(&ctx, &size, der.data(), body.size(), body.data()) &&
                       base64_decode_final(&ctx);
  const bool fits = decoded && size == sizeof kPkcs8Prefix + key.seed.size() &&
                    std::equal(std::begin(kPkcs8Prefix), std::end(kPkcs8Prefix), der.begin());
  if (fits) std::copy_n(der.begin() + sizeof kPkcs8Prefix, key.seed.size(), key.seed.begin());
  explicit_bzero(der.data(), der.size());
  if (!fits) return shell::make_error(refused);
  return {};
}

PublicKey public_key(const PrivateKey& key) {
  PublicKey pub{};
  ed25519_sha512_public_key(pub.data(), key.seed.data());
  return pub;
}

shell::Result<std::vector<std::uint8_t>> message_for(const std::string& name,
                                                     const std::string& installer) {
  std::ifstream in(installer, std::ios::binary);
  if (!in) return shell::make_error(installer + ": " + os_error(errno));
  fomel::update::StreamDigest digest;
  std::uint64_t size = 0;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    digest.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), got});
    size += got;
  }
  if (in.bad()) return shell::make_error(installer + ": read failed");
  return fomel::update::signed_message(name, size, digest.digest());
}

int fail(const std::string& message) {
  std::cerr << "sign-update: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = args.empty() ? "" : args[0];
  if (command == "public-key" && args.size() == 2) {
    PrivateKey key;
    if (auto read = read_private_key(args[1], key); !read) return fail(read.error());
    const PublicKey pub = public_key(key);
    std::cout << base64(pub.data(), pub.size()) << "\n";
    return 0;
  }
  if (command == "sign" && args.size() == 4) {
    PrivateKey key;
    if (auto read = read_private_key(args[1], key); !read) return fail(read.error());
    const auto message = message_for(args[2], args[3]);
    if (!message) return fail(message.error());
    const PublicKey pub = public_key(key);
    std::array<std::uint8_t, ED25519_SIGNATURE_SIZE> signature{};
    ed25519_sha512_sign(pub.data(), key.seed.data(), message->size(), message->data(),
                        signature.data());
    std::cout << base64(signature.data(), signature.size()) << "\n";
    return 0;
  }
  if (command == "message" && args.size() == 3) {
    const auto message = message_for(args[1], args[2]);
    if (!message) return fail(message.error());
    std::cout.write(reinterpret_cast<const char*>(message->data()),
                    static_cast<std::streamsize>(message->size()));
    return std::cout.good() ? 0 : fail("cannot write the message");
  }
  std::cerr << kUsage;
  return 2;
}
