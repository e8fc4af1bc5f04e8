#pragma once
// The runtime's built-in command groups, one source file each. Each runner answers the call and
// returns true when it knows the command, false (without answering) otherwise.

#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/runtime/app_impl.h"

namespace shell {

struct BuiltinCall {
  App::Impl& app;
  Window& window;  // the calling window
  const std::string& document;
  std::string_view name;  // the command within its group
  CommandCall& call;

  Responder& out() { return call.responder; }
  // Rejects with `message`; for `return c.fail(...)` in runners.
  bool fail(std::string message) {
    call.responder.reject(std::move(message));
    return true;
  }
};

// The window named by the optional string argument `key`, else the calling window; an error for
// a label that names no open window.
Result<Window*> window_arg(BuiltinCall& c, std::string_view key);

bool run_window_command(BuiltinCall& c);
bool run_webview_command(BuiltinCall& c);
bool run_path_command(BuiltinCall& c);
bool run_image_command(BuiltinCall& c);
bool run_resources_command(BuiltinCall& c);
bool run_menu_command(BuiltinCall& c);

}  // namespace shell
