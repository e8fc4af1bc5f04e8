#pragma once
// The caller gate: whether the document that made a call may run a command in its window. It
// identifies the caller from what the private world reported of it (policy::identify_caller),
// asks the access policy, and remembers recent decisions. No toolkit here: the gate is judged
// without a display.

#include <optional>
#include <string>
#include <string_view>

#include "shell/policy/access_policy.h"
#include "shell/policy/caller.h"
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

  // Whether the top-level document at `uri` belongs to the window labelled `window_label`: the
  // policy admits it there for some command. Navigation keeps such a document in the window and
  // permissions grant it what they grant; the answer is its origin as the engine knows it (the
  // local origin for the runtime's own scheme), or nothing when it does not belong.
  std::optional<std::string> window_document(std::string_view window_label,
                                             std::string_view uri) const;
  bool belongs_to_window(std::string_view window_label, std::string_view uri) const {
    return window_document(window_label, uri).has_value();
  }

 private:
  bool decide(const CallerReport& caller, std::string_view window_label,
              std::string_view command) const;
  // The caller as the policy judges it: `href`, `origin` and `ancestors` identified.
  policy::CallerOrigin identify(std::string_view href, std::string_view origin,
                                const std::vector<std::string>& ancestors) const;

  const policy::AccessPolicy* policy_;
  std::string local_origin_;
  DecisionMemo memo_;
};

}  // namespace shell
