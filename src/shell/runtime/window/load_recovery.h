#pragma once
// How the runtime answers a failed load: which of its pages stands in for the page, and when it
// tries again by itself.

#include <glib.h>

#include <optional>

#include "shell/runtime/window/error_page.h"

namespace shell {

// The runtime page for a failed top-level load, or none when the failure is no failure to show
// (a load the user or the engine cancelled, a navigation the policy turned into a download or
// stopped). `certificate` is set for a load refused for its TLS certificate.
std::optional<RuntimePageKind> page_for_failure(const GError* error, bool certificate,
                                                bool network_available);

// Seconds before the automatic retry number `attempt` (0 for the first): doubling from two
// seconds, never more than thirty.
unsigned retry_delay_seconds(int attempt);

}  // namespace shell
