#pragma once
// The caller gate: whether the document that made a call may run a command in its window. It
// identifies the caller from what the private world reported of it (policy::identify_caller),
// asks the access policy, and remembers recent decisions. No toolkit here: the gate is judged
// without a display.

#include <string>
#include <string_view>

#include "shell/policy/access_policy.h"
#include "shell/runtime/gate/caller_report.h"
#include "shell/runtime/gate/decision_memo.h"

namespace shell {

class Gate {
 public:
  // `local_origin` is the origin of the runtime's own pages ("shell://localhost"). The policy
  // must outlive the gate.
  Gate(const policy::AccessPolicy& policy, std::string local_origin);

  // Whether the caller `caller` may run `command` in the window labelled `window_label`. A
  // caller the policy cannot identify (an opaque origin, an address that disagrees with its
  // origin) is refused, and so is one framed by a frame the window does not admit.
  bool admits(const CallerReport& caller, std::string_view window_label, std::string_view command);

 private:
  bool decide(const CallerReport& caller, std::string_view window_label,
              std::string_view command) const;

  const policy::AccessPolicy* policy_;
  std::string local_origin_;
  DecisionMemo memo_;
};

}  // namespace shell
