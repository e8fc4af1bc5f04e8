// The runtime's built-in command groups, called as "plugin:<group>|<command>". The access policy
// has admitted the call before it gets here.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/runtime/app_impl.h"
#include "shell/runtime/args.h"
#include "shell/runtime/commands/builtin.h"
#include "shell/runtime/version.h"

namespace shell {
namespace {

std::string json_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

bool run_app(App::Impl& app, Window& window, const std::string& document, std::string_view name,
             CommandCall& call) {
  const Identity& identity = app.context->identity;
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
      app.events.listen(document, window.label, "app://" + *event, *handler);
    } else {
      app.events.unlisten(document, "app://" + *event, *handler);
    }
    out.resolve("null");
  } else {
    return false;
  }
  return true;
}

bool run_event(App::Impl& app, Window& window, const std::string& document, std::string_view name,
               CommandCall& call) {
  Responder& out = call.responder;
  auto event = args::required_string(call.args, call.command, "event");
  if (!event) return out.reject(event.error()), true;
  if (!is_valid_event_name(*event)) return out.reject("invalid event name"), true;
  if (name == "listen") {
    auto handler = args::required_u64(call.args, call.command, "handler");
    if (!handler) return out.reject(handler.error()), true;
    app.events.listen(document, window.label, *event, *handler);
    out.resolve(std::to_string(*handler));
  } else if (name == "unlisten") {
    auto id = args::required_u64(call.args, call.command, "eventId");
    if (!id) return out.reject(id.error()), true;
    app.events.unlisten(document, *event, *id);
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
    if (!call.args.is_bytes() && call.args.get("payload")) {
      nlohmann::json record = call.args.to_json();
      if (record.is_object() && record.contains("payload")) payload = record["payload"].dump();
    }
    app.events.emit(*event, payload,
                    target ? std::optional<std::string_view>(*target) : std::nullopt);
    out.resolve("null");
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool App::Impl::run_builtin(Window& window, const std::string& document, CommandCall& call) {
  const std::string_view key = call.command;
  const auto bar = key.find('|');
  const std::string_view group =
      key.substr(7, bar == std::string_view::npos ? std::string_view::npos : bar - 7);
  const std::string_view name =
      bar == std::string_view::npos ? std::string_view{} : key.substr(bar + 1);

  using Runner = bool (*)(BuiltinCall&);
  static constexpr std::pair<std::string_view, Runner> kGroups[] = {
      {"image", run_image_command},     {"menu", run_menu_command},
      {"path", run_path_command},       {"resources", run_resources_command},
      {"webview", run_webview_command}, {"window", run_window_command}};

  bool handled = false;
  if (group == "app") {
    handled = run_app(*this, window, document, name, call);
  } else if (group == "event") {
    handled = run_event(*this, window, document, name, call);
  } else {
    const auto* runner = std::find_if(std::begin(kGroups), std::end(kGroups),
                                      [&](const auto& g) { return g.first == group; });
    // The tray group, among others, is not part of this runtime.
    if (runner == std::end(kGroups)) {
      call.responder.reject("plugin " + std::string(group) + " not found");
      return true;
    }
    BuiltinCall builtin{*this, window, document, name, call};
    handled = runner->second(builtin);
  }
  if (!handled) call.responder.reject("Command " + std::string(key) + " not found");
  return true;
}

}  // namespace shell
