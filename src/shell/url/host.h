#pragma once
// The host parser: domains (through UTS #46 domain to ASCII), IPv4 and IPv6 addresses, and the
// opaque hosts of non-special schemes. Results are serialised hosts, IPv6 in brackets.

#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell::url {

// `input` is UTF-8 and may hold percent-escapes; `is_opaque` is true for non-special schemes.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace shell::url
