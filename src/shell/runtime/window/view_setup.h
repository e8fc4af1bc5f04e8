#pragma once
// A window's view readied once it sits in its window: it answers the view's permission requests
// and tells the user, in the window, when pages run without the sandbox.

#include <optional>
#include <string>

namespace shell {

struct Window;

// `sandbox_off` is why the web context runs its pages without the sandbox, if it does.
void prepare_view(Window& window, const std::optional<std::string>& sandbox_off);

}  // namespace shell
