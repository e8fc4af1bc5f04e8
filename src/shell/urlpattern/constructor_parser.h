#pragma once
// Cuts a whole constructor string ("https://*.example.com/:path*?q#h") into the pattern strings
// of its components.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell::urlpattern {

struct PatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
};

Result<PatternInit> parse_constructor_string(std::string_view input);

}  // namespace shell::urlpattern
