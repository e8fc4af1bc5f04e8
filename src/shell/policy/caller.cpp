#include "shell/policy/caller.h"

#include <algorithm>

namespace shell::policy {

CallerOrigin identify_caller(std::string_view href, std::string_view origin,
                             const std::vector<std::string>& ancestors,
                             std::string_view local_origin) {
  CallerOrigin caller;
  if (origin == local_origin && href.size() > local_origin.size() &&
      href.substr(0, local_origin.size()) == local_origin && href[local_origin.size()] == '/') {
    caller.local = std::all_of(ancestors.begin(), ancestors.end(),
                               [&](const std::string& a) { return a == local_origin; });
    return caller;
  }
  if (origin == "null") return caller;
  if (auto parsed = url::parse(href); parsed && parsed->origin() == origin) {
    caller.url = std::move(parsed).value();
  }
  return caller;
}

}  // namespace shell::policy
