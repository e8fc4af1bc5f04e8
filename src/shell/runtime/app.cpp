#include "shell/runtime/app.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "shell/assets/icon.h"
#include "shell/runtime/app_impl.h"
#include "shell/runtime/channel_message.h"
#include "shell/runtime/downloads.h"
#include "shell/runtime/gdk_handles.h"
#include "shell/runtime/jsc_args.h"
#include "shell/runtime/permissions.h"
#include "shell/runtime/script_collector.h"
#include "shell/runtime/single_instance.h"
#include "shell/runtime/web_data.h"
#include "shell/runtime/window_chrome.h"
#include "shell/url/url.h"

namespace shell::scripts {
extern const std::string_view kPageApi;
extern const std::string_view kChannel;
extern const std::string_view kFreezePrototype;
}  // namespace shell::scripts

namespace shell {
namespace {

// The private script world of the command channel: page script cannot see its message handler.
constexpr const char* kChannelWorld = "shell-channel";
constexpr const char* kChannelHandler = "shell";

// The text of a string value; empty when `value` is no string.
std::string string_value(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return {};
  GCharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

void add_script(WebKitUserContentManager* content, std::string_view source, bool all_frames,
                const char* world) {
  const std::string text(source);
  const auto frames =
      all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  // The page's own world has no name; webkit_user_script_new_for_world refuses a null one.
  const UserScriptPtr script(
      world
          ? webkit_user_script_new_for_world(text.c_str(), frames,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr)
          : webkit_user_script_new(text.c_str(), frames,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->app->on_message(*window, message, reply);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_FINISHED && window->app->load_observer) {
    const char* uri = webkit_web_view_get_uri(view);
    window->app->load_observer(window->label, uri ? uri : "");
  }
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->app->window_destroyed(*window);
}

}  // namespace

// ---- ReplyResponder ----

ReplyResponder::ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

ReplyResponder::~ReplyResponder() {
  // Every call is answered exactly once, even when a handler forgot to.
  if (reply_) reject("the command ended without an answer");
}

void ReplyResponder::answer(const std::string& envelope) {
  if (!reply_) return;
  // The envelope crosses as JSON text, which the private world parses: a value built here would
  // lose the order of its object keys on the way to the web process.
  // JSON text holds no NUL character, so the C string carries all of it.
  GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), envelope.c_str()));
  webkit_script_message_reply_return_value(reply_, value.get());
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

void ReplyResponder::resolve(std::string json) { answer("{\"ok\":" + json + "}"); }

void ReplyResponder::reject(std::string message) {
  answer("{\"err\":" +
         nlohmann::json(std::move(message))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "}");
}

// ---- RuntimeCore ----

void RuntimeCore::detach() {
  std::lock_guard lock(mutex_);
  app_ = nullptr;
}

void RuntimeCore::emit(std::string_view event, std::string_view json_payload) {
  struct Pending {
    std::weak_ptr<RuntimeCore> core;
    std::string event, payload;
  };
  // Events are delivered on the main thread; from there at once, from other threads through it.
  if (g_main_context_is_owner(g_main_context_default())) {
    std::lock_guard lock(mutex_);
    if (app_) app_->events.emit(event, json_payload);
    return;
  }
  auto* pending = new Pending{weak_from_this(), std::string(event), std::string(json_payload)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        if (auto core = p->core.lock()) core->emit(p->event, p->payload);
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

bool RuntimeCore::request_exit(int code) {
  struct Pending {
    std::weak_ptr<RuntimeCore> core;
    int code;
  };
  {
    std::lock_guard lock(mutex_);
    if (!app_ || !app_->running) return false;
  }
  auto* pending = new Pending{weak_from_this(), code};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        if (auto core = p->core.lock()) {
          std::lock_guard lock(core->mutex_);
          if (core->app_) core->app_->quit(p->code);
        }
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
  return true;
}

void RuntimeCore::exit_process(int code) {
  std::fflush(nullptr);
  _exit(code);
}

std::shared_ptr<void> RuntimeCore::state(std::type_index type) {
  std::lock_guard lock(mutex_);
  if (!app_) return nullptr;
  std::lock_guard state_lock(app_->state_mutex);
  auto it = app_->states.find(type);
  return it == app_->states.end() ? nullptr : it->second;
}

// ---- App::Impl ----

App::Impl::Impl(App& app) : owner(app), core(std::make_shared<RuntimeCore>(this)) {}

App::Impl::~Impl() {
  core->detach();
  if (loop) g_main_loop_unref(loop);
}

RunOutcome App::Impl::run(std::shared_ptr<const AppContext> app_context) {
  RunOutcome outcome;
  // Before the toolkit and WebKit start, while the engine still takes settings.
  tune_script_collector();
  const std::string startup_token = startup_token_from_environment();
  // The program reads no arguments of its own, so none are handed to the toolkit either.
  int argc = 0;
  char** argv = nullptr;
  GError* raw_error = nullptr;
  const bool toolkit = gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &raw_error);
  const GErrorPtr error(raw_error);
  if (!toolkit) {
    outcome.failed_stage = StartStage::Toolkit;
    outcome.error = error ? error->message : "the display could not be opened";
    return outcome;
  }
  if (!app_context || !app_context->policy || !app_context->assets) {
    outcome.failed_stage = StartStage::Build;
    outcome.error = "the application context is incomplete";
    return outcome;
  }
  context = std::move(app_context);
  // Decisions of an earlier run were made under another policy.
  gate.emplace(*context->policy, std::string(kLocalScheme) + "://localhost");
  std::unique_ptr<SingleInstance> instance;
  if (single_instance) {
    instance = std::make_unique<SingleInstance>(context->identity.identifier, startup_token,
                                                [this](const std::string& token) { raise(token); });
    if (instance->role() == SingleInstance::Role::Secondary) return outcome;
    if (instance->role() == SingleInstance::Role::Alone) {
      std::fprintf(stderr, "%.*s: %s: a second start opens a second window\n",
                   static_cast<int>(context->identity.product_name.size()),
                   context->identity.product_name.data(), instance->why_alone().c_str());
    }
  }
  loop = g_main_loop_new(nullptr, FALSE);

  web_context = web_data(*context).context;
  register_local_scheme(web_context, *context);

  if (const assets::Icon* icon = context->window_icon; icon && !icon->rgba.empty()) {
    gtk_window_set_default_icon(pixbuf_from_rgba(icon->rgba, icon->width, icon->height).get());
  }

  if (setup) {
    if (auto done = setup(owner); !done) {
      outcome.failed_stage = StartStage::Setup;
      outcome.error = done.error();
      return outcome;
    }
  }
  if (!windows.empty()) {
    running = true;
    g_main_loop_run(loop);
    running = false;
  }

  // Windows left open by an exit request go with the application, and so do the downloads
  // under way, without a partial file.
  while (!windows.empty()) gtk_widget_destroy(windows.front().widget);
  abandon_downloads();
  outcome.exit_code = exit_code;
  return outcome;
}

void App::Impl::raise(const std::string& token) {
  if (windows.empty()) return;
  GtkWindow* window = GTK_WINDOW(windows.front().widget);
  // With the token the window manager (X11) or compositor (Wayland's xdg-activation) lets the
  // window take the focus from the launcher; present() alone only asks for it.
  if (!token.empty()) gtk_window_set_startup_id(window, token.c_str());
  gtk_window_present(window);
}

void App::Impl::quit(int code) {
  exit_code = code;
  if (loop) g_main_loop_quit(loop);
}

Result<void> App::Impl::create_window(const WindowOptions& options) {
  if (find_window(options.label)) {
    return make_error("a window with the label `" + options.label + "` already exists");
  }
  if (options.label.empty()) return make_error("a window needs a label");

  Window& window = windows.emplace_back();
  window.app = this;
  window.label = options.label;
  window.content.reset(webkit_user_content_manager_new());
  WebKitUserContentManager* content = window.content.get();

  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannelHandler,
                                                                         kChannelWorld);
  g_signal_connect(content, "script-message-with-reply-received::shell",
                   G_CALLBACK(on_script_message), &window);
  add_script(content, scripts::kChannel, true, kChannelWorld);
  if (!context->page_api_script.empty())
    add_script(content, context->page_api_script, true, nullptr);
  if (context->page.freeze_prototype) add_script(content, scripts::kFreezePrototype, true, nullptr);
  for (const InitScript& script : options.init_scripts) {
    add_script(content, script.source, script.all_frames, nullptr);
  }

  allow_notifications_for(web_context, *context, options.label,
                          options.embedded ? App::local_address(options.address) : options.address);
  window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                             "user-content-manager", content, nullptr));
  window.widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window.widget);
  gtk_window_set_title(gtk_window, options.title.c_str());
  gtk_window_set_default_size(gtk_window, options.width, options.height);
  gtk_window_set_resizable(gtk_window, options.resizable);
  if (options.min_size) {
    GdkGeometry hints{};
    hints.min_width = options.min_size->first;
    hints.min_height = options.min_size->second;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (options.maximized) gtk_window_maximize(gtk_window);
  window.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(window.box), GTK_WIDGET(window.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window.widget), window.box);
  prepare_view(window.view, *context, window.label);
  window.accelerators.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(gtk_window, window.accelerators.get());
  g_signal_connect(window.widget, "destroy", G_CALLBACK(on_window_destroy), &window);

  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);

  const std::string address =
      options.embedded ? App::local_address(options.address) : options.address;
  window.chrome = attach_window_chrome(window, address, *context->policy);
  if (options.html) {
    webkit_web_view_load_html(window.view, options.html->c_str(), address.c_str());
  } else {
    webkit_web_view_load_uri(window.view, address.c_str());
  }
  gtk_widget_show_all(window.widget);
  return {};
}

void App::Impl::window_destroyed(Window& window) {
  events.drop_window(window.label);
  resources.drop_window(window.label);
  g_signal_handlers_disconnect_by_data(window.content.get(), &window);
  g_signal_handlers_disconnect_by_data(window.view, &window);
  windows.remove_if([&](const Window& w) { return &w == &window; });
  // The last window closed ends the application with status 0.
  if (windows.empty() && running) quit(0);
}

void App::Impl::on_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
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
  if (message->kind == ChannelMessage::Kind::Pull) {
    events.pull(document, responder);
    return;
  }
  if (message->kind == ChannelMessage::Kind::Bye) {
    events.drop(document);
    resources.drop(document);
    responder->resolve("null");
    return;
  }
  const std::string& command = message->command;
  // The runtime's own pages carry the address of the page they stand in for, not its rights.
  if (shows_runtime_page(window)) {
    responder->reject(policy::AccessPolicy::refusal(command));
    return;
  }

  // The caller is the document that posted, judged by what the private world reported of it.
  const bool admitted = gate->admits(message->caller, window.label, command);
  if (!admitted) {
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
  CommandCall call{command, record, window.label, window.label, AppHandle(core), *responder, responder};
  if (command.starts_with("plugin:")) {
    try {
      run_builtin(window, document, call);
    } catch (...) {
      responder->reject("the command failed");
    }
    return;
  }
  // No exception may cross into GLib: a command that throws is answered with an error.
  try {
    if (handler && handler(call)) return;
    responder->reject("Command " + command + " not found");
  } catch (const std::exception& e) {
    responder->reject(std::string("the command failed: ") + e.what());
  } catch (...) {
    responder->reject("the command failed");
  }
}

// ---- App ----

App::App() : impl_(std::make_unique<Impl>(*this)) {}
App::~App() = default;

void App::set_command_handler(CommandHandler handler) { impl_->handler = handler; }
void App::set_setup(SetupStep setup) { impl_->setup = std::move(setup); }
void App::set_single_instance(bool on) { impl_->single_instance = on; }
RunOutcome App::run(std::shared_ptr<const AppContext> context) {
  return impl_->run(std::move(context));
}

bool App::manage(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->states.emplace(type, std::move(value)).second;
}

Result<void> App::create_window(const WindowOptions& options) {
  return impl_->create_window(options);
}
void App::call_script(std::string_view label, std::string body,
                      std::function<void(Result<std::string>)> done) {
  Window* window = impl_->find_window(label);
  if (!window) return done(make_error("no window labelled `" + std::string(label) + "`"));
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      window->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> cb(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* raw_error = nullptr;
        GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &raw_error));
        const GErrorPtr error(raw_error);
        if (!value) return (*cb)(make_error(error ? error->message : "script failed"));
        if (jsc_value_is_undefined(value.get())) return (*cb)(std::string("null"));
        GCharPtr json(jsc_value_to_json(value.get(), 0));
        (*cb)(std::string(json ? json.get() : "null"));
      },
      callback);
}

void App::set_load_observer(std::function<void(std::string_view, std::string_view)> observer) {
  impl_->load_observer = std::move(observer);
}

AppHandle App::handle() const { return AppHandle(impl_->core); }
const AppContext& App::context() const { return *impl_->context; }

std::string App::local_address(std::string_view path) {
  std::string address = std::string(kLocalScheme) + "://localhost/";
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  address.append(path);
  return address;
}

}  // namespace shell
