/*
 * Decides whether a calling document is local, remote or unidentified by checking its reported
 * address against its reported origin, and does the like for each frame above it.
 */
#include "shell/policy/caller.h"

#include <algorithm>

namespace shell::policy {
namespace {

Ancestor identify_ancestor(const std::string& origin, std::string_view local_origin) {
  Ancestor ancestor;
  if (origin == local_origin) {
    ancestor.local = true;
  } else if (auto parsed = url::parse(origin + "/"); parsed && parsed->origin() == origin) {
    ancestor.url = std::move(parsed).value();
  }
  return ancestor;
}

}  // namespace

CallerOrigin identify_caller(std::string_view href, std::string_view origin,
                             const std::vector<std::string>& ancestors,
                             std::string_view local_origin) {
  CallerOrigin caller;
  for (const std::string& a : ancestors) {
    caller.ancestors.push_back(identify_ancestor(a, local_origin));
  }
  // The slash must follow the origin directly, so an address that merely begins with the same
  // letters does not pass.
  if (origin == local_origin && href.size() > local_origin.size() &&
      href.substr(0, local_origin.size()) == local_origin && href[local_origin.size()] == '/') {
    // Under a foreign frame the page ends up neither local nor with a URL, so identified() is
    // false.
    caller.local = std::all_of(caller.ancestors.begin(), caller.ancestors.end(),
                               [](const Ancestor& a) { return a.local; });
    return caller;
  }
  if (origin == "null") return caller;
  if (auto parsed = url::parse(href); parsed && parsed->origin() == origin) {
    caller.url = std::move(parsed).value();
  }
  return caller;
}

}  // namespace shell::policy
