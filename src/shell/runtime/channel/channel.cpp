#include "shell/runtime/channel/channel.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/runtime/app_impl.h"
#include "shell/runtime/channel/channel_message.h"
#include "shell/runtime/jsc_args.h"
#include "shell/runtime/user_script.h"
#include "shell/runtime/window_chrome.h"

namespace shell::scripts {
extern const std::string_view kChannel;
}  // namespace shell::scripts

namespace shell {
namespace {

// The private script world of the command channel: page script cannot see its message handler.
constexpr const char* kChannelWorld = "shell-channel";
constexpr const char* kChannelHandler = "shell";

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

// One call's answer: an envelope {"ok": value} or {"err": message} resolves the channel's
// promise; the private world turns it into the page's resolve or reject. It holds a reference on
// WebKit's reply until it answers, and answers exactly once.
class ReplyResponder final : public Responder {
 public:
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ReplyResponder() override {
    // Every call is answered exactly once, even when a handler forgot to.
    if (reply_) reject("the command ended without an answer");
  }
  void resolve(std::string json) override { answer("{\"ok\":" + json + "}"); }
  void reject(std::string message) override {
    answer("{\"err\":" +
           nlohmann::json(std::move(message))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "}");
  }

 private:
  void answer(const std::string& envelope) {
    if (!reply_) return;
    // The envelope crosses as JSON text, which the private world parses: a value built here
    // would lose the order of its object keys on the way to the web process.
    // JSON text holds no NUL character, so the C string carries all of it.
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), envelope.c_str()));
    const ScriptReplyPtr reply = std::move(reply_);
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }

  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

// The text of a string value; empty when `value` is no string.
std::string string_value(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return {};
  GCharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

// Runs the call: `plugin:*` in the runtime's own groups, anything else in the product's handler.
// No exception may cross into GLib: a command that throws is answered with an error, which
// names the reason only for the product's commands.
void route(App::Impl& app, Window& window, const std::string& document, CommandCall& call,
           Responder& responder) {
  const bool builtin = call.command.starts_with("plugin:");
  try {
    if (builtin) {
      app.run_builtin(window, document, call);
    } else if (!app.handler || !app.handler(call)) {
      responder.reject("Command " + std::string(call.command) + " not found");
    }
  } catch (const std::exception& e) {
    responder.reject(builtin ? std::string("the command failed")
                             : std::string("the command failed: ") + e.what());
  } catch (...) {
    responder.reject("the command failed");
  }
}

// One script message of the private world: decoded once, then a pull or a goodbye for the event
// hub, or a call for the gate and the command.
void receive(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  App::Impl& app = *window.app;
  auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
  // One JSON text, or a header text with the record beside it as a script value.
  GObjectPtr<JSCValue> header, args;
  const bool split = jsc_value_is_array(value);
  if (split) {
    header.reset(jsc_value_object_get_property_at_index(value, 0));
    args.reset(jsc_value_object_get_property_at_index(value, 1));
  }
  std::optional<ChannelMessage> message =
      split || jsc_value_is_string(value)
          ? parse_channel_message(string_value(split ? header.get() : value), !split)
          : std::nullopt;
  if (!message) {
    responder->reject("malformed command call");
    return;
  }
  const std::string& document = message->document;
  switch (message->kind) {
    case ChannelMessage::Kind::Pull:
      app.events.pull(document, responder);
      return;
    case ChannelMessage::Kind::Bye:
      app.events.drop(document);
      app.resources.drop(document);
      responder->resolve("null");
      return;
    case ChannelMessage::Kind::Call:
      break;
  }
  const std::string& command = message->command;
  // The runtime's own pages carry the address of the page they stand in for, not its rights.
  // Otherwise the caller is the document that posted, judged by what the private world
  // reported of it.
  if (shows_runtime_page(window) || !app.gate->admits(message->caller, window.label, command)) {
    responder->reject(policy::AccessPolicy::refusal(command));
    return;
  }

  std::optional<JscArgs> value_record;
  std::optional<JsonArgs> text_record;
  if (message->record) {
    text_record.emplace(*message->record);
  } else {
    value_record.emplace(args.get(), message->bytes, std::move(message->bigints));
  }
  const ArgRecord& record =
      text_record ? static_cast<const ArgRecord&>(*text_record) : *value_record;
  CommandCall call{command,         record,     window.label, window.label,
                   AppHandle(app.core), *responder, responder};
  route(app, window, document, call, *responder);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  receive(*static_cast<Window*>(data), message, reply);
  return TRUE;
}

}  // namespace

void open_channel(Window& window) {
  WebKitUserContentManager* content = window.content.get();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannelHandler,
                                                                         kChannelWorld);
  g_signal_connect(content, "script-message-with-reply-received::shell",
                   G_CALLBACK(on_script_message), &window);
  add_user_script(content, scripts::kChannel, true, kChannelWorld);
  const std::string_view page_api = window.app->context->page_api_script;
  if (!page_api.empty()) add_user_script(content, page_api, true, nullptr);
}

}  // namespace shell
