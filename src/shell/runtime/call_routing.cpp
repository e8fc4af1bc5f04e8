// The application's routing of an admitted call (WindowHost::route_call):
// "plugin:<group>|<command>" to the runner of its group in the table of commands/groups.cpp,
// anything else to the product's handler.

#include <algorithm>

#include "shell/runtime/app_impl.h"
#include "shell/runtime/command_groups.h"

namespace shell {

bool App::Impl::run_builtin(Window& window, const std::string& document, CommandCall& call) {
  const std::string_view key = call.command;
  const auto bar = key.find('|');
  const std::string_view group =
      key.substr(7, bar == std::string_view::npos ? std::string_view::npos : bar - 7);
  const std::string_view name =
      bar == std::string_view::npos ? std::string_view{} : key.substr(bar + 1);

  const std::span<const CommandGroup> groups = builtin_command_groups();
  const auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const CommandGroup& g) { return g.name == group; });
  if (found == groups.end()) {
    call.responder.reject("plugin " + std::string(group) + " not found");
    return true;
  }
  BuiltinCall builtin{*this, window, document, name, call};
  if (!found->run(builtin)) call.responder.reject("Command " + std::string(key) + " not found");
  return true;
}

// No exception may cross into GLib: a command that throws is answered with an error, which
// names the reason only for the product's commands.
void App::Impl::route_call(Window& window, const std::string& document, CommandCall& call) {
  const bool builtin = call.command.starts_with("plugin:");
  try {
    if (builtin) {
      run_builtin(window, document, call);
    } else if (!handler || !handler(call)) {
      call.responder.reject("Command " + std::string(call.command) + " not found");
    }
  } catch (const std::exception& e) {
    call.responder.reject(builtin ? std::string("the command failed")
                                  : std::string("the command failed: ") + e.what());
  } catch (...) {
    call.responder.reject("the command failed");
  }
}

}  // namespace shell
