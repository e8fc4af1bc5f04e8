// Routes "plugin:<group>|<command>" to the runner of its group.

#include "shell/runtime/command_groups.h"

#include <algorithm>

#include "shell/runtime/app_impl.h"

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

}  // namespace shell
