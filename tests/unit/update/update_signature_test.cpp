// Signatures of installers: the signed message's exact bytes, which keys are trusted, and which
// changes to the file, name, count or signature make the check refuse.

#include "main/update/update_signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/update/base64.h"
#include "update_test_keys.h"

namespace fomel::update {
namespace {

using update_test::TestKey;

Sha512Digest digest_of(std::string_view content) {
  StreamDigest digest;
  digest.update({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  return digest.digest();
}

std::string flip_bit(std::string text, std::size_t byte, int bit) {
  text[byte] = static_cast<char>(text[byte] ^ (1 << bit));
  return text;
}

// The signature of `key` with its decoded bytes changed by `change`.
std::string altered_signature(const TestKey& key, std::string_view name, std::string_view content,
                              const std::function<void(std::string&)>& change) {
  const auto raw = decode_base64(key.sign(name, content));
  std::string bytes(raw->begin(), raw->end());
  change(bytes);
  std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
  base64_encode_raw(text.data(), bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  return text;
}

TEST(SignedMessage, IsThePrefixTheLengthPrefixedNameTheCountAndTheDigest) {
  const Sha512Digest digest = digest_of("abc");
  std::vector<std::uint8_t> expected = {'f', 'o', 'm', 'e', 'l', '-', 'u', 'p',
                                        'd', 'a', 't', 'e', '-', 'v', '1', 0};
  expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 5, 'a', '/', 'x', '.', 'Y'});
  expected.insert(expected.end(), {0, 0, 0, 1, 0, 0, 0x30, 0x39});  // 2^32 + 12345
  expected.insert(expected.end(), digest.begin(), digest.end());
  EXPECT_EQ(signed_message("a/x.Y", (1ull << 32) + 12345, digest), expected);
  // SHA-512 of "abc" (FIPS 180-2, appendix C) begins ddaf35a1 and ends a54ca49f.
  EXPECT_EQ(digest[0], 0xdd);
  EXPECT_EQ(digest[63], 0x9f);
}

TEST(StreamDigest, PiecesGiveTheDigestOfTheWholeAndReadingItChangesNothing) {
  StreamDigest pieces;
  for (std::string_view piece : {"a", "", "bc"}) {
    pieces.update({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    (void)pieces.digest();
  }
  EXPECT_EQ(pieces.digest(), digest_of("abc"));
  EXPECT_EQ(StreamDigest().digest(), digest_of(""));
}

TEST(CheckSignature, AcceptsOnlyATrustedKeysSignatureOfThisExactDownload) {
  const TestKey current(1), previous(2), other(3);
  const std::string name = "../My Setup (2).AppImage";
  const std::string content = "installer bytes \x01\x02\x03";
  const std::string good = current.sign(name, content);
  const std::string& n = name;
  const std::string& f = content;
  const char* const ok = nullptr;
  struct Case {
    const char* what;
    std::vector<PublicKey> keys;
    std::optional<std::string> signature;
    std::string checked_name;
    std::string checked_content;
    std::uint64_t size_added;  // to the received count beyond the content's size
    const char* error;         // nullptr: accepted
  } cases[] = {
      {"right key", {current.pub}, good, n, f, 0, ok},
      {"signature wrapped and without padding, by the pieces' base64 rules",
       {current.pub},
       good.substr(0, 40) + "\n " + good.substr(40, 46),
       n,
       f,
       0,
       ok},
      {"other key", {current.pub}, other.sign(n, f), n, f, 0, kBadSignature},
      {"rolled over: the old key's signature",
       {current.pub, previous.pub},
       previous.sign(n, f),
       n,
       f,
       0,
       ok},
      {"rolled over: the new key's signature", {previous.pub, current.pub}, good, n, f, 0, ok},
      {"old key after it was dropped", {current.pub}, previous.sign(n, f), n, f, 0, kBadSignature},
      {"one flipped bit in the file", {current.pub}, good, n, flip_bit(f, 3, 0), 0, kBadSignature},
      {"one flipped bit in the signature",
       {current.pub},
       altered_signature(current, n, f, [](std::string& s) { s[10] ^= 0x10; }),
       n,
       f,
       0,
       kBadSignature},
      {"one flipped bit in the signature's last byte",
       {current.pub},
       altered_signature(current, n, f, [](std::string& s) { s[63] ^= 0x01; }),
       n,
       f,
       0,
       kBadSignature},
      {"changed name", {current.pub}, good, "../My Setup (3).AppImage", f, 0, kBadSignature},
      {"name that sanitises the same",
       {current.pub},
       good,
       "My Setup (2).AppImage",
       f,
       0,
       kBadSignature},
      {"changed size, same digest", {current.pub}, good, n, f, 1, kBadSignature},
      {"truncated signature",
       {current.pub},
       altered_signature(current, n, f, [](std::string& s) { s.pop_back(); }),
       n,
       f,
       0,
       kBadSignature},
      {"signature one byte too long",
       {current.pub},
       altered_signature(current, n, f, [](std::string& s) { s.push_back('\0'); }),
       n,
       f,
       0,
       kBadSignature},
      {"not base64", {current.pub}, "*" + good.substr(1), n, f, 0, kBadSignature},
      {"empty signature", {current.pub}, "", n, f, 0, kBadSignature},
      {"no signature", {current.pub}, std::nullopt, n, f, 0, kSignatureRequired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto checked =
        check_signature(c.keys, c.signature, c.checked_name,
                        c.checked_content.size() + c.size_added, digest_of(c.checked_content));
    if (c.error) {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.error);
    } else {
      EXPECT_TRUE(checked.ok()) << checked.error();
    }
  }
}

TEST(PublicKeys, OnlyTheCanonicalBase64Of32BytesIsAKey) {
  const TestKey key(1);
  std::string text(BASE64_ENCODE_RAW_LENGTH(key.pub.size()), '\0');
  base64_encode_raw(text.data(), key.pub.size(), key.pub.data());
  ASSERT_EQ(text.size(), 44u);
  EXPECT_EQ(parse_public_key(text), key.pub);

  std::string low_bits_set = text;
  low_bits_set[42] = static_cast<char>(low_bits_set[42] + 1);  // same byte, left-over bits set
  const std::string refused[] = {
      text.substr(0, 43),                          // no padding
      text + "=",                                  // too long
      low_bits_set,                                //
      " " + text.substr(1),                        // whitespace
      text.substr(0, 20) + "-" + text.substr(21),  // URL-safe alphabet
      std::string(44, 'A'),                        // 33 bytes
      std::string(42, 'A') + "==",                 // 31 bytes
      "",
  };
  for (const std::string& r : refused) EXPECT_FALSE(parse_public_key(r).has_value()) << r;
}

TEST(PublicKeys, ListsAreCommaSeparatedAndNameTheirFirstBadEntry) {
  const TestKey a(1), b(2);
  auto encode = [](const PublicKey& k) {
    std::string text(44, '\0');
    base64_encode_raw(text.data(), k.size(), k.data());
    return text;
  };
  const std::string ka = encode(a.pub), kb = encode(b.pub);
  struct Case {
    std::string list;
    std::vector<PublicKey> keys;
    std::string error;
  } cases[] = {
      {"", {}, ""},
      {"  ", {}, ""},
      {ka, {a.pub}, ""},
      {ka + "," + kb, {a.pub, b.pub}, ""},
      {ka + ", " + kb + " ", {a.pub, b.pub}, ""},
      {ka + ",," + kb, {}, "key 2 (``) is not the base64 of a 32-byte Ed25519 public key"},
      {ka + ",", {}, "key 2 (``) is not the base64 of a 32-byte Ed25519 public key"},
      {ka + ";" + kb,
       {},
       "key 1 (`" + ka + ";" + kb + "`) is not the base64 of a 32-byte Ed25519 public key"},
      {kb + ", secret", {}, "key 2 (`secret`) is not the base64 of a 32-byte Ed25519 public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const auto parsed = parse_public_key_list(c.list);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(*parsed, c.keys);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace fomel::update
