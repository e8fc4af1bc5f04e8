#include "shell/runtime/channel/channel.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/runtime/app_context.h"
#include "shell/runtime/channel/channel_message.h"
#include "shell/runtime/channel/channel_names.h"
#include "shell/runtime/channel/extension_call.h"
#include "shell/runtime/channel/wire.h"
#include "shell/runtime/event_hub.h"
#include "shell/runtime/gate/gate.h"
#include "shell/runtime/jsc_args.h"
#include "shell/runtime/resource_table.h"
#include "shell/runtime/user_script.h"
#include "shell/runtime/window/window.h"

namespace shell::scripts {
extern const std::string_view kChannel;
}  // namespace shell::scripts

namespace shell {
namespace {

// The channel's names (channel_names.h): the private script world, whose message handler page
// script cannot see, and the user messages of the web-process extension (channel_extension.cpp).

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

// One call's answer: an envelope {"ok": value} or {"err": message} resolves the channel's
// promise; the page API turns it into the page's resolve or reject. Every call is answered
// exactly once, even when a handler forgot to: a responder that ends unanswered rejects.
class EnvelopeResponder : public Responder {
 public:
  void resolve(std::string json) override { answer("{\"ok\":" + json + "}"); }
  void reject(std::string message) override {
    answer("{\"err\":" +
           nlohmann::json(std::move(message))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "}");
  }

 protected:
  // The envelope crosses as JSON text, which the page's side parses: a value built here would
  // lose the order of its object keys on the way to the web process. Called once at most.
  virtual void answer(const std::string& envelope) = 0;
};

// The answer to a script message of the private world. It holds a reference on WebKit's reply
// until it answers.
class ReplyResponder final : public EnvelopeResponder {
 public:
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ReplyResponder() override {
    if (reply_) reject("the command ended without an answer");
  }

 private:
  void answer(const std::string& envelope) override {
    if (!reply_) return;
    // JSON text holds no NUL character, so the C string carries all of it.
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), envelope.c_str()));
    const ScriptReplyPtr reply = std::move(reply_);
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }

  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

}  // namespace

// Where a window's answers to the extension's calls go (wire.h). While a "shell-calls" message
// is being run, the answers given at once are gathered and leave together as its reply; later
// answers go to the web view's page one by one, as "shell-replies" messages.
struct ChannelReplies {
  WebKitWebView* view = nullptr;            // null once the window has gone
  GObjectPtr<WebKitUserMessage> gathering;  // the message being run
  wire::Writer gathered;

  void send(std::uint64_t id, const std::string& envelope) {
    if (gathering) {
      add(gathered, id, envelope);
      return;
    }
    if (!view) return;
    wire::Writer one;
    add(one, id, envelope);
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new(channel_name::kRepliesMessage, one.take_variant()), nullptr,
        nullptr, nullptr);
  }
  // Every "shell-calls" message is answered, with the answers gathered, if any.
  void end_gathering() {
    const GObjectPtr<WebKitUserMessage> message = std::move(gathering);
    webkit_user_message_send_reply(
        message.get(),
        webkit_user_message_new(channel_name::kRepliesMessage, gathered.take_variant()));
  }

 private:
  static void add(wire::Writer& out, std::uint64_t id, const std::string& envelope) {
    out.u64(id);
    out.text(envelope);
  }
};

namespace {

// The answer to one call of the extension.
class ExtensionResponder final : public EnvelopeResponder {
 public:
  ExtensionResponder(std::shared_ptr<ChannelReplies> replies, std::uint64_t id)
      : replies_(std::move(replies)), id_(id) {}
  ~ExtensionResponder() override {
    if (replies_) reject("the command ended without an answer");
  }

 private:
  void answer(const std::string& envelope) override {
    if (!replies_) return;
    const std::shared_ptr<ChannelReplies> replies = std::move(replies_);
    replies->send(id_, envelope);
  }

  std::shared_ptr<ChannelReplies> replies_;
  std::uint64_t id_;
};

// The runtime's own pages carry the address of the page they stand in for, not its rights.
// Otherwise the caller is the document that posted, judged by what the private world reported
// of it. Refuses the call when the gate does not admit it.
bool admitted(Window& window, const ChannelMessage& message, Responder& responder) {
  if (shows_runtime_page(window) ||
      !window.host.gate().admits(message.caller, window.label, message.command)) {
    responder.reject(policy::AccessPolicy::refusal(message.command));
    return false;
  }
  return true;
}

void run(Window& window, const ChannelMessage& message, const ArgRecord& record,
         const std::shared_ptr<Responder>& responder) {
  CommandCall call{message.command,      record,     window.label, window.label,
                   window.host.handle(), *responder, responder};
  window.host.route_call(window, message.document, call);
}

// One script message of the private world: decoded once, then a pull or a goodbye for the event
// hub, or a call for the gate and the command.
void receive(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
  // One JSON text, or a header text with the record beside it as a script value.
  GObjectPtr<JSCValue> header, args;
  const bool split = jsc_value_is_array(value);
  if (split) {
    header.reset(jsc_value_object_get_property_at_index(value, 0));
    args.reset(jsc_value_object_get_property_at_index(value, 1));
  }
  Result<ChannelMessage> message =
      split || jsc_value_is_string(value)
          ? parse_channel_message(string_text(split ? header.get() : value), !split)
          : Result<ChannelMessage>(make_error(std::string(kMalformedCall)));
  if (!message) {
    responder->reject(message.error());
    return;
  }
  const std::string& document = message->document;
  switch (message->kind) {
    case ChannelMessage::Kind::Pull:
      window.host.event_hub().pull(document, responder);
      return;
    case ChannelMessage::Kind::Bye:
      window.host.event_hub().drop(document);
      window.host.resource_table().drop(document);
      responder->resolve("null");
      return;
    case ChannelMessage::Kind::Call:
      break;
  }
  if (!admitted(window, *message, *responder)) return;
  std::optional<JscArgs> value_record;
  std::optional<JsonArgs> text_record;
  if (message->record) {
    text_record.emplace(std::move(*message->record));
  } else {
    value_record.emplace(args.get(), message->bytes, std::move(message->bigints));
  }
  const ArgRecord& record =
      text_record ? static_cast<const ArgRecord&>(*text_record) : *value_record;
  run(window, *message, record, responder);
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* user_message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(user_message), channel_name::kCallsMessage) != 0)
    return FALSE;
  Window& window = *static_cast<Window*>(data);
  // Kept here, since a command may close the window.
  const std::shared_ptr<ChannelReplies> replies = window.replies;
  replies->gathering.reset(WEBKIT_USER_MESSAGE(g_object_ref(user_message)));
  if (GVariant* calls = webkit_user_message_get_parameters(user_message)) {
    // The decoded bytes of a call point into the message's parameters, which they keep.
    const std::shared_ptr<const void> owner(g_variant_ref(calls), g_variant_unref);
    wire::Reader in(calls);
    while (!in.done()) {
      const auto id = in.u64();
      if (!id) break;
      auto responder = std::make_shared<ExtensionResponder>(replies, *id);
      const Result<ExtensionCall> call = read_extension_call(in, owner);
      if (!call) {
        responder->reject(call.error());
      } else if (!replies->view) {
        // A call before this one closed the window: nobody is left to answer.
        responder->reject("the window has closed");
      } else if (admitted(window, call->message, *responder)) {
        run(window, call->message, call->args, responder);
      }
    }
  }
  replies->end_gathering();
  return TRUE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  receive(*static_cast<Window*>(data), message, reply);
  return TRUE;
}

}  // namespace

void open_channel(Window& window) {
  WebKitUserContentManager* content = window.content.get();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, channel_name::kHandler, channel_name::kWorld);
  g_signal_connect(content, "script-message-with-reply-received::shell",
                   G_CALLBACK(on_script_message), &window);
  add_user_script(content, scripts::kChannel, true, channel_name::kWorld);
  const std::string_view page_api = window.host.app_context().page_api_script;
  if (!page_api.empty()) add_user_script(content, page_api, true, nullptr);
}

void open_channel_road(Window& window) {
  window.replies = std::make_shared<ChannelReplies>();
  window.replies->view = window.view;
  g_signal_connect(window.view, "user-message-received", G_CALLBACK(on_user_message), &window);
}

void close_channel_road(Window& window) {
  if (window.replies) window.replies->view = nullptr;
}

void load_channel_extension(WebKitWebContext* context) {
  // The extension lies beside the program as it was built, or as it was installed. A program of
  // the build folder looks in the build's folder; any other copy only where the installation
  // puts it, relative to the program itself (a package may move the whole tree).
  GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
  if (!program) return;
  const std::string_view build = SHELL_BUILD_DIR "/";
  const std::string path(program.get());
  std::string folder;
  if (path.starts_with(build)) {
    folder = SHELL_EXTENSION_BUILD_DIR;
  } else {
    GCharPtr bin(g_path_get_dirname(path.c_str()));
    folder = std::string(bin.get()) + "/" SHELL_EXTENSION_RELATIVE_DIR;
  }
  if (!g_file_test((folder + "/" SHELL_EXTENSION_FILE).c_str(), G_FILE_TEST_IS_REGULAR)) return;
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace shell
