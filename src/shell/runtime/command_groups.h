#pragma once
// The built-in command groups, called as "plugin:<group>|<command>", and what the application
// offers them. The groups themselves live in commands/; the core routes a call to the group of
// its name through the table that commands/ defines and never sees a group's code.

#include <list>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/runtime/command_call.h"

namespace shell {

struct AppContext;
class EventHub;
class ResourceTable;
struct Window;

// What the application offers the command groups; App::Impl implements it.
class CommandServices {
 public:
  // The open window labelled `label`, or null.
  virtual Window* find_window(std::string_view label) = 0;
  virtual std::list<Window>& open_windows() = 0;
  virtual EventHub& event_hub() = 0;
  // Page-held objects (images, menus) by document.
  virtual ResourceTable& resource_table() = 0;
  virtual const AppContext& app_context() const = 0;
  virtual void quit(int code) = 0;

 protected:
  ~CommandServices() = default;
};

struct BuiltinCall {
  CommandServices& app;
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

// A group's runner answers the call and returns true when it knows the command, false (without
// answering) otherwise.
struct CommandGroup {
  std::string_view name;
  bool (*run)(BuiltinCall&);
};

// The runtime's groups, defined in commands/groups.cpp.
std::span<const CommandGroup> builtin_command_groups();

}  // namespace shell
