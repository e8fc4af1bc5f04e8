#pragma once
// WHATWG URL Standard: the basic URL parser for absolute URLs (no base URL), with the component
// canonicalisations that URL patterns need. Host names go through UTS #46 (ICU) for domain to
// ASCII.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell::url {

struct Url {
  std::string scheme;                 // without ':', lower case
  std::string username;               // percent-encoded
  std::string password;               // percent-encoded
  std::optional<std::string> host;    // serialised host (IPv6 in brackets); nullopt: no host
  std::optional<std::uint16_t> port;  // nullopt: no port, or the scheme's default
  std::string path;                   // serialised path ("/a/b"), or the opaque path
  bool opaque_path = false;
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  bool is_special() const;
  std::string href() const;    // the URL serializer
  std::string origin() const;  // ASCII serialisation of the origin; "null" when opaque
  // The URL API's getters, as `new URL(...)` reports them.
  std::string protocol() const;  // "https:"
  std::string host_and_port() const;
  std::string hostname() const;
  std::string port_string() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?..."
  std::string hash() const;    // "" or "#..."
};

// Parses `input` as an absolute URL. On failure the error text names what made it fail:
//   "invalid scheme"            no scheme, or not an absolute URL ("httpx", "/path", "#top")
//   "missing host"              a special URL without a host, or credentials with no host after
//                               them ("https://", "http://user@")
//   "invalid host"              a domain that UTS #46 refuses, or an empty result
//   "invalid domain character"  a domain holding a forbidden code point ("http://a<b")
//   "invalid host character"    an opaque host holding a forbidden code point ("sc://a b")
//   "invalid IPv4 address"      a host ending in a number that is no IPv4 address
//   "invalid IPv6 address"      a bracketed host that is no IPv6 address
//   "invalid port"              a port with a non-digit or above 65535
Result<Url> parse(std::string_view input);

// Component canonicalisation used by URL patterns. Each takes a component value as a pattern
// would hold it and returns its canonical form, or an error when the URL parser refuses it
// (the reasons above, and "invalid IPv6 hostname" for a character other than hex digits, '[',
// ']' and ':'). An empty value is returned unchanged. The hostname is parsed against an https
// URL; the port against a URL of `protocol`, so that only that scheme's default port becomes "",
// or against a URL without a scheme, which has no default port; search and hash against a
// non-special URL.
Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

// The default port of a special scheme ("http" → 80), if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace shell::url
