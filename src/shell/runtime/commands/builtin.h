#pragma once
// The runtime's built-in command groups, one source file each, listed in groups.cpp. Each runner
// answers the call and returns true when it knows the command, false (without answering)
// otherwise.

#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/runtime/app_context.h"
#include "shell/runtime/command_groups.h"
#include "shell/runtime/event_hub.h"
#include "shell/runtime/resource_table.h"
#include "shell/runtime/window/window.h"

namespace shell {

// The window named by the optional string argument `key`, else the calling window; an error for
// a label that names no open window.
Result<Window*> window_arg(BuiltinCall& c, std::string_view key);

bool run_window_command(BuiltinCall& c);
bool run_webview_command(BuiltinCall& c);
bool run_path_command(BuiltinCall& c);
bool run_image_command(BuiltinCall& c);
bool run_resources_command(BuiltinCall& c);
bool run_menu_command(BuiltinCall& c);
bool run_app_command(BuiltinCall& c);
bool run_event_command(BuiltinCall& c);

}  // namespace shell
