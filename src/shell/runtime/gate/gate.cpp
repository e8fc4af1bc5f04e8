#include "shell/runtime/gate/gate.h"

#include "shell/policy/caller.h"

namespace shell {

Gate::Gate(const policy::AccessPolicy& policy, std::string local_origin)
    : policy_(&policy), local_origin_(std::move(local_origin)) {}

bool Gate::admits(const CallerReport& caller, std::string_view window_label,
                  std::string_view command) {
  return memo_.admits(window_label, command, caller,
                      [&] { return decide(caller, window_label, command); });
}

bool Gate::decide(const CallerReport& caller, std::string_view window_label,
                  std::string_view command) const {
  const policy::CallerOrigin origin =
      policy::identify_caller(caller.href, caller.origin, caller.ancestors, local_origin_);
  const policy::Caller judged{window_label, origin.local, origin.url ? &*origin.url : nullptr,
                              origin.ancestors};
  return policy_->admits(command, judged);
}

}  // namespace shell
