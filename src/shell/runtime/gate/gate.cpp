// The caller gate's judgements: of a call, by the caller the private world reported, and of a
// top-level document, by its address; both identify the caller the same way.

#include "shell/runtime/gate/gate.h"

#include "shell/url/url.h"

namespace shell {

Gate::Gate(const policy::AccessPolicy& policy, std::string local_origin)
    : policy_(&policy), local_origin_(std::move(local_origin)) {}

bool Gate::admits(const CallerReport& caller, std::string_view window_label,
                  std::string_view command) {
  return memo_.admits(window_label, command, caller,
                      [&] { return decide(caller, window_label, command); });
}

policy::CallerOrigin Gate::identify(std::string_view href, std::string_view origin,
                                    const std::vector<std::string>& ancestors) const {
  return policy::identify_caller(href, origin, ancestors, local_origin_);
}

bool Gate::decide(const CallerReport& caller, std::string_view window_label,
                  std::string_view command) const {
  const policy::CallerOrigin origin = identify(caller.href, caller.origin, caller.ancestors);
  const policy::Caller judged{window_label, origin.local, origin.url ? &*origin.url : nullptr,
                              origin.ancestors};
  return policy_->admits(command, judged);
}

std::optional<std::string> Gate::window_document(std::string_view window_label,
                                                 std::string_view uri) const {
  auto parsed = url::parse(uri);
  if (!parsed) return std::nullopt;
  // A top-level document has no ancestors; its origin is what the engine would report of it.
  const bool local = uri.size() > local_origin_.size() && uri.starts_with(local_origin_) &&
                     uri[local_origin_.size()] == '/';
  std::string origin_text = local ? local_origin_ : parsed->origin();
  const policy::CallerOrigin origin = identify(uri, origin_text, {});
  if (!origin.identified()) return std::nullopt;
  const policy::Caller caller{window_label, origin.local, origin.url ? &*origin.url : nullptr};
  if (!policy_->admits_any(caller)) return std::nullopt;
  return origin_text;
}

}  // namespace shell
