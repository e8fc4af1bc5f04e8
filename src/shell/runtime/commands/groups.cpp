// The table of the runtime's built-in command groups, and the app and event groups. The access
// policy has admitted the call before it gets here.

#include <algorithm>

#include "shell/runtime/args.h"
#include "shell/runtime/commands/builtin.h"
#include "shell/runtime/version.h"

namespace shell {

bool run_app_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  CommandCall& call = c.call;
  const Identity& identity = c.app.app_context().identity;
  Responder& out = call.responder;
  if (name == "version") {
    out.resolve(json_string(identity.version));
  } else if (name == "name") {
    out.resolve(json_string(identity.product_name));
  } else if (name == "identifier") {
    out.resolve(json_string(identity.identifier));
  } else if (name == "bundle_type") {
    // Built from source or a distribution package: no bundle format the runtime knows.
    out.resolve("null");
  } else if (name == "runtime_version") {
    out.resolve(json_string(kRuntimeVersion));
  } else if (name == "supports_multiple_windows") {
    out.resolve("true");
  } else if (name == "register_listener" || name == "remove_listener") {
    auto event = args::required_string(call.args, call.command, "event");
    if (!event) return out.reject(event.error()), true;
    auto handler = args::required_u64(call.args, call.command, "handler");
    if (!handler) return out.reject(handler.error()), true;
    if (!is_valid_event_name(*event)) return out.reject("invalid event name"), true;
    if (name == "register_listener") {
      c.app.event_hub().listen(c.document, c.window.label, "app://" + *event, *handler);
    } else {
      c.app.event_hub().unlisten(c.document, "app://" + *event, *handler);
    }
    out.resolve("null");
  } else {
    return false;
  }
  return true;
}

bool run_event_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  CommandCall& call = c.call;
  Responder& out = call.responder;
  auto event = args::required_string(call.args, call.command, "event");
  if (!event) return out.reject(event.error()), true;
  if (!is_valid_event_name(*event)) return out.reject("invalid event name"), true;
  if (name == "listen") {
    auto handler = args::required_u64(call.args, call.command, "handler");
    if (!handler) return out.reject(handler.error()), true;
    c.app.event_hub().listen(c.document, c.window.label, *event, *handler);
    out.resolve(std::to_string(*handler));
  } else if (name == "unlisten") {
    auto id = args::required_u64(call.args, call.command, "eventId");
    if (!id) return out.reject(id.error()), true;
    c.app.event_hub().unlisten(c.document, *event, *id);
    out.resolve("null");
  } else if (name == "emit" || name == "emit_to") {
    std::optional<std::string> target;
    if (name == "emit_to") {
      auto t = args::required_string(call.args, call.command, "target");
      if (!t) return out.reject(t.error()), true;
      target = std::move(t).value();
    }
    std::string payload = "null";
    if (auto given = call.args.get("payload"); given && given->kind == ArgValue::Kind::BigInt) {
      return out.reject(args::invalid(call.command, "payload",
                                      "invalid type: a bigint, expected a JSON value")),
             true;
    }
    if (!call.args.is_bytes()) {
      if (auto text = call.args.json_text("payload")) payload = std::move(*text);
    }
    c.app.event_hub().emit(*event, payload,
                           target ? std::optional<std::string_view>(*target) : std::nullopt);
    out.resolve("null");
  } else {
    return false;
  }
  return true;
}

Result<Window*> window_arg(BuiltinCall& c, std::string_view key) {
  auto label = args::optional_string(c.call.args, c.call.command, key);
  if (!label) return make_error(label.error());
  if (!*label) return &c.window;
  if (Window* w = c.app.find_window(**label)) return w;
  return make_error("window `" + **label + "` not found");
}

std::span<const CommandGroup> builtin_command_groups() {
  // The tray group, among others, is not part of this runtime.
  static constexpr CommandGroup kGroups[] = {
      {"app", run_app_command},         {"event", run_event_command},
      {"image", run_image_command},     {"menu", run_menu_command},
      {"path", run_path_command},       {"resources", run_resources_command},
      {"webview", run_webview_command}, {"window", run_window_command}};
  return kGroups;
}

}  // namespace shell
