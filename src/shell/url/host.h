#pragma once
// The host parser: domains (through UTS #46 domain to ASCII), IPv4 and IPv6 addresses, and the
// opaque hosts of non-special schemes. Results are serialised hosts, IPv6 in brackets.

#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell::url {

// The error for a host that is none, from the host parser and from the URL parser alike.
inline constexpr const char* kInvalidHost = "invalid host";

// `input` is UTF-8 and may hold percent-escapes; `is_opaque` is true for non-special schemes.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace shell::url
