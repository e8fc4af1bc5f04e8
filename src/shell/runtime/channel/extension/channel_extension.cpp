// The runtime's web-process extension: a direct road for the page API's calls of plain records.
//
// At the start of every document it gives the page's world one native function, which the page
// API takes and removes before any page script runs:
//
//   __desktop_shell_post(answer, command, record text[, key, bytes, base64]...)
//
// It asks the channel's private world of the same document for the call's header (the document,
// its address, origin and ancestors' origins, which page script cannot alter) and queues header,
// record and long texts for the UI process; `answer` gets the reply's text. Nothing the page
// passes takes part in the header, so a caller cannot be forged here either. Each function
// belongs to the document it was made for: one that outlives its document (kept by another
// frame) is refused, since the frame now shows another document.
//
// A long text comes as the bytes of a Uint8Array, copied once, into the message: its UTF-8, or,
// with `base64` true, the bytes that it spells in canonical base64, decoded by the page's engine
// (either is far faster than the engine's conversion of a string for native code).
//
// Calls travel in "shell-calls" messages (wire.h): the first call of a turn of the page's main
// loop alone and at once, those that follow in the same turn together. The reply to such a
// message holds the answers (id, answer's JSON text) that the UI process had at once; later
// answers come in "shell-replies" messages of the same form. A page keeps the answer functions of
// its calls in flight until their answer; they go with the page.

#include <webkit2/webkit-web-extension.h>

#include "shell/runtime/channel/channel_names.h"
#include "shell/runtime/channel/wire.h"
#include "shell/runtime/gobject_ptr.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

namespace channel_name = shell::channel_name;
using shell::GCharPtr;
using shell::GObjectPtr;

// The names shared with the UI process and the two scripts are in channel_names.h; these are
// the extension's own.
constexpr const char* kPageState = "shell-channel-page";
constexpr const char* kUnanswered = "{\"err\":\"the call was not answered\"}";
// A message is sent before it holds more calls or bytes than this.
constexpr unsigned kBatchCalls = 1024;
constexpr std::size_t kBatchBytes = 8u << 20;

WebKitScriptWorld* channel_world = nullptr;

// The number of the document a function was made for, kept in the private world of that
// document (a new document of the frame has a new private world, with its own number).
double documents = 0;

// A page's calls: those waiting for the end of the turn, and those waiting for their answer.
struct PageCalls {
  WebKitWebPage* page = nullptr;  // not owned: this state goes with the page
  // Ids start at a random point, so that answers meant for an earlier web process of the same
  // view cannot meet a call of this one.
  std::uint64_t next_id = static_cast<std::uint64_t>(g_random_int()) << 32 | g_random_int();
  std::unordered_map<std::uint64_t, GObjectPtr<JSCValue>> waiting;
  shell::wire::Writer queued;
  std::vector<std::uint64_t> queued_ids;
  guint turn = 0;  // the source that ends the turn of calls

  ~PageCalls() {
    if (turn) g_source_remove(turn);
  }
};

// Runs the answer function of call `id`, if it still waits.
void answer_call(PageCalls& calls, std::uint64_t id, const std::string& text) {
  const auto call = calls.waiting.find(id);
  if (call == calls.waiting.end()) return;
  const GObjectPtr<JSCValue> answer = std::move(call->second);
  calls.waiting.erase(call);
  const GObjectPtr<JSCValue> ignored(
      jsc_value_function_call(answer.get(), G_TYPE_STRING, text.c_str(), G_TYPE_NONE));
}

// Runs the answer functions of the answers in `replies`.
void answer_calls(PageCalls& calls, GVariant* replies) {
  shell::wire::Reader in(replies);
  while (!in.done()) {
    const auto id = in.u64();
    const auto text = in.text();
    if (!id || !text) return;
    answer_call(calls, *id, std::string(*text));
  }
}

gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), channel_name::kRepliesMessage) != 0)
    return FALSE;
  answer_calls(*static_cast<PageCalls*>(data), webkit_user_message_get_parameters(message));
  return TRUE;
}

// The reply to a "shell-calls" message, whose calls' ids `data` holds. Without a reply (the
// view did not take the message) no answer will come for them, so they fail; the page may have
// gone meanwhile, and its state with it.
void on_calls_reply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::vector<std::uint64_t>> ids(
      static_cast<std::vector<std::uint64_t>*>(data));
  auto* page = WEBKIT_WEB_PAGE(source);
  const GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(page, result, nullptr));
  auto* calls = static_cast<PageCalls*>(g_object_get_data(G_OBJECT(page), kPageState));
  if (calls && reply) {
    answer_calls(*calls, webkit_user_message_get_parameters(reply.get()));
  } else if (calls) {
    for (const std::uint64_t id : *ids) answer_call(*calls, id, std::string(kUnanswered));
  }
}

void send_calls(PageCalls& calls) {
  if (calls.queued_ids.empty()) return;
  webkit_web_page_send_message_to_view(
      calls.page, webkit_user_message_new(channel_name::kCallsMessage, calls.queued.take_variant()),
      nullptr, on_calls_reply, new std::vector<std::uint64_t>(std::move(calls.queued_ids)));
  calls.queued_ids.clear();
}

// The end of the turn in which the page made its first call since the last one ended.
gboolean end_turn(gpointer data) {
  auto* calls = static_cast<PageCalls*>(data);
  calls->turn = 0;
  send_calls(*calls);
  return G_SOURCE_REMOVE;
}

PageCalls& calls_of(WebKitWebPage* page) {
  auto* calls = static_cast<PageCalls*>(g_object_get_data(G_OBJECT(page), kPageState));
  if (!calls) {
    calls = new PageCalls;
    calls->page = page;
    g_object_set_data_full(G_OBJECT(page), kPageState, calls,
                           [](gpointer p) { delete static_cast<PageCalls*>(p); });
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), calls);
  }
  return *calls;
}

// What one document's function knows of where it was made.
struct Origin {
  Origin(WebKitWebPage* of_page, WebKitFrame* of_frame, double number) : document(number) {
    g_weak_ref_init(&page, of_page);
    g_weak_ref_init(&frame, of_frame);
  }
  ~Origin() {
    g_weak_ref_clear(&page);
    g_weak_ref_clear(&frame);
  }
  Origin(const Origin&) = delete;
  Origin& operator=(const Origin&) = delete;

  GWeakRef page;   // WebKitWebPage
  GWeakRef frame;  // WebKitFrame
  double document = 0;
};

// A strong reference from a weak one, or null once the object has gone.
template <typename T>
GObjectPtr<T> hold(GWeakRef& weak) {
  return GObjectPtr<T>(static_cast<T*>(g_weak_ref_get(&weak)));
}

// The header of a call of `command` from the document of `origin`, from the frame's private
// world, which answers null when the frame shows another document by now; null too when the
// channel has not started there, which `started` then tells.
GObjectPtr<JSCValue> header_of(const Origin& origin, WebKitFrame* frame, JSCValue* command,
                               bool& started) {
  started = false;
  const GObjectPtr<JSCContext> channel(
      webkit_frame_get_js_context_for_script_world(frame, channel_world));
  if (!channel) return nullptr;
  const GObjectPtr<JSCValue> header_fn(jsc_context_get_value(channel.get(), channel_name::kHeader));
  started = header_fn && jsc_value_is_function(header_fn.get());
  GObjectPtr<JSCValue> header(started ? jsc_value_function_call(header_fn.get(), JSC_TYPE_VALUE,
                                                                command, G_TYPE_DOUBLE,
                                                                origin.document, G_TYPE_NONE)
                                      : nullptr);
  if (header && !jsc_value_is_string(header.get())) header.reset();
  return header;
}

// True when the frame shows the document numbered `document` (the number its private world was
// given when the document's window object was made).
bool shows_document(WebKitFrame* frame, double document) {
  const GObjectPtr<JSCContext> channel(
      webkit_frame_get_js_context_for_script_world(frame, channel_world));
  if (!channel) return false;
  const GObjectPtr<JSCValue> number(jsc_context_get_value(channel.get(), channel_name::kDocument));
  return number && jsc_value_is_number(number.get()) &&
         jsc_value_to_double(number.get()) == document;
}

// Throws a TypeError in the calling script; the page API answers the call with its message.
void refuse(const char* message) {
  JSCContext* context = jsc_context_get_current();
  if (context) jsc_context_throw_with_name(context, "TypeError", message);
}

JSCValue* arg(GPtrArray* args, guint index) { return static_cast<JSCValue*>(args->pdata[index]); }

bool well_formed(GPtrArray* args) {
  if (args->len < 3 || (args->len - 3) % 3 != 0 || !jsc_value_is_function(arg(args, 0)) ||
      !jsc_value_is_string(arg(args, 1)) || !jsc_value_is_string(arg(args, 2))) {
    return false;
  }
  for (guint i = 3; i < args->len; i += 3) {
    JSCValue* bytes = arg(args, i + 1);
    if (!jsc_value_is_string(arg(args, i)) || !jsc_value_is_typed_array(bytes) ||
        jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8 ||
        !jsc_value_is_boolean(arg(args, i + 2))) {
      return false;
    }
  }
  return true;
}

// Writes the text of a string value.
void write_string(shell::wire::Writer& out, JSCValue* value) {
  const GCharPtr text(jsc_value_to_string(value));
  out.text(text ? text.get() : "");
}

// Takes the call and returns true; false, with nothing sent, for a document whose frame shows it
// but where the private world has not started (one written into a blank frame): the page API
// then answers it as a call that the private world did not take.
gboolean post(GPtrArray* args, gpointer data) {
  if (!well_formed(args)) return refuse("malformed command call"), TRUE;
  auto* origin = static_cast<Origin*>(data);
  const auto page = hold<WebKitWebPage>(origin->page);
  const auto frame = hold<WebKitFrame>(origin->frame);
  bool started = false;
  const GObjectPtr<JSCValue> header =
      page && frame ? header_of(*origin, frame.get(), arg(args, 1), started) : nullptr;
  if (!header) {
    if (frame && shows_document(frame.get(), origin->document) && !started) return FALSE;
    return refuse("the document that made this call has gone"), TRUE;
  }

  PageCalls& calls = calls_of(page.get());
  const std::uint64_t id = calls.next_id++;
  shell::wire::Writer& out = calls.queued;
  out.u64(id);
  write_string(out, header.get());
  write_string(out, arg(args, 2));
  out.u32((args->len - 3) / 3);
  for (guint i = 3; i < args->len; i += 3) {
    write_string(out, arg(args, i));
    gsize length = 0;
    const void* data = jsc_value_typed_array_get_data(arg(args, i + 1), &length);
    out.text(data, length);
    out.u8(jsc_value_to_boolean(arg(args, i + 2)) ? 1 : 0);
  }
  calls.waiting.emplace(id, GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(arg(args, 0)))));
  calls.queued_ids.push_back(id);
  // The first call of a turn leaves at once, so that a lone call waits for nothing; those that
  // follow in the same turn leave together once the page's script of the turn has run (before
  // anything else the loop has), or when the message is full.
  if (!calls.turn) {
    send_calls(calls);
    calls.turn = g_idle_add_full(G_PRIORITY_HIGH, end_turn, &calls, nullptr);
  } else if (calls.queued_ids.size() >= kBatchCalls || calls.queued.size() >= kBatchBytes) {
    send_calls(calls);
  }
  return TRUE;
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  const GObjectPtr<JSCContext> channel(
      webkit_frame_get_js_context_for_script_world(frame, channel_world));
  if (!channel) return;
  auto origin = std::make_unique<Origin>(page, frame, ++documents);
  const GObjectPtr<JSCValue> number(jsc_value_new_number(channel.get(), origin->document));
  jsc_context_set_value(channel.get(), channel_name::kDocument, number.get());

  const GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
  // The function owns its origin from here, and frees it when the engine lets the function go.
  const GObjectPtr<JSCValue> function(jsc_value_new_function_variadic(
      context.get(), channel_name::kPost, G_CALLBACK(post), origin.release(),
      [](gpointer data) { delete static_cast<Origin*>(data); }, G_TYPE_BOOLEAN));
  jsc_context_set_value(context.get(), channel_name::kPost, function.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  channel_world = webkit_script_world_new_with_name(channel_name::kWorld);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
