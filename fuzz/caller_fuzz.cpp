// The identity of a command call and the access policy on it: fields as the private script world
// reports them (address, origin, ancestors' origins, window, command), fuzzed. An identified
// caller agrees with the origin it reported, and the product's policy admits nothing outside its
// own pages: local documents of the window "main" and https documents of the service domain,
// framed, if at all, only by such pages.

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shell/policy/caller.h"
#include "shell/runtime/app_context.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace {

const shell::policy::AccessPolicy& policy() {
  static const auto context = shell::build_app_context(fomel::generated::app_context_source);
  if (!context) fuzz::fail("the generated context does not build");
  return *context.value()->policy;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kLocal = "shell://localhost";
  // command, window, href, origin, then one ancestor per line.
  const auto parts = fuzz::fields(fuzz::text(data, size), 12);
  if (parts.size() < 4) return 0;
  const std::vector<std::string> ancestors(parts.begin() + 4, parts.end());
  const auto origin = shell::policy::identify_caller(parts[2], parts[3], ancestors, kLocal);

  if (origin.local) {
    FUZZ_CHECK(parts[3] == kLocal && parts[2].starts_with(std::string(kLocal) + "/"));
    for (const auto& a : ancestors) FUZZ_CHECK(a == kLocal);
  }
  if (origin.url) FUZZ_CHECK(origin.url->origin() == parts[3]);

  const shell::policy::Caller caller{parts[1], parts[1], origin.local,
                                     origin.url ? &*origin.url : nullptr, origin.ancestors};
  if (!policy().admits(parts[0], caller)) return 0;
  FUZZ_CHECK(parts[1] == "main");
  FUZZ_CHECK(origin.identified());
  if (!origin.local) {
    const auto& url = *origin.url;
    FUZZ_CHECK(url.scheme == "https" && !url.port.has_value());
    FUZZ_CHECK(url.host && ends_with(*url.host, ".fomel.io"));
  }
  // Every frame above an admitted document is one of the admitted pages too.
  FUZZ_CHECK(origin.ancestors.size() == ancestors.size());
  for (std::size_t i = 0; i < ancestors.size(); ++i) {
    const auto& a = origin.ancestors[i];
    FUZZ_CHECK(a.local ? ancestors[i] == kLocal
                       : a.url && a.url->scheme == "https" && !a.url->port &&
                             ends_with(a.url->host.value_or(""), ".fomel.io"));
  }
  return 0;
}
