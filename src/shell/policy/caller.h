#pragma once
// Who is calling: the origin of the document that made a call, from what the runtime's private
// script world reported of that document (its own address, its origin and its ancestors'
// origins), none of which page script can alter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/policy/access_policy.h"
#include "shell/url/url.h"

namespace shell::policy {

struct CallerOrigin {
  bool local = false;
  std::optional<url::Url> url;      // set for an identified remote document
  std::vector<Ancestor> ancestors;  // the frames above it, nearest first
  bool identified() const { return local || url.has_value(); }
};

// A document on `local_origin` ("shell://localhost") is local when every frame above it is local
// too. Any other document is remote when its address parses and its origin is the origin of that
// address; opaque origins ("null": sandboxed frames, data: documents) and documents whose
// address and origin disagree (about:srcdoc) are not identified, and no grant matches them.
// Each ancestor is local when it is `local_origin`, and otherwise read as the root page of its
// origin when that origin is in its canonical form; an opaque or unreadable one matches no grant.
CallerOrigin identify_caller(std::string_view href, std::string_view origin,
                             const std::vector<std::string>& ancestors,
                             std::string_view local_origin);

}  // namespace shell::policy
