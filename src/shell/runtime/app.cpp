/*
 * Runs the application from toolkit start to exit: it sets up the web context, lets the setup step
 * open windows, runs the main loop and takes everything down again. RuntimeCore is the part other
 * threads may hold; it reaches App::Impl through a pointer guarded by a mutex and cleared when the
 * application goes, and passes work on to the main thread. Whatever ends the program, a signal, an
 * exit request or the last window closing, comes together in App::Impl::quit, which only stops the
 * loop, while the teardown follows in run.
 */
#include "shell/runtime/app.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "shell/assets/icon.h"
#include "shell/runtime/app_impl.h"
#include "shell/runtime/channel/channel.h"
#include "shell/runtime/gdk_handles.h"
#include "shell/runtime/local_scheme.h"
#include "shell/runtime/script_collector.h"
#include "shell/runtime/single_instance.h"
#include "shell/runtime/user_script.h"
#include "shell/runtime/window/load_decisions.h"
#include "shell/runtime/window/view_setup.h"
#include "shell/runtime/window/window_chrome.h"
#include "shell/url/url.h"

namespace shell::scripts {
extern const std::string_view kFreezePrototype;
}  // namespace shell::scripts

namespace shell {
namespace {

// Every window's host is the application that made it.
App::Impl& application_of(Window& window) { return static_cast<App::Impl&>(window.host); }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  App::Impl& app = application_of(*window);
  if (event == WEBKIT_LOAD_FINISHED && app.load_observer) {
    const char* uri = webkit_web_view_get_uri(view);
    app.load_observer(window->label, uri ? uri : "");
  }
}

// The Window is erased from the list in this call, so the pointer must not be used after it.
void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  application_of(*window).window_destroyed(*window);
}

// TERM (the end of a desktop session, `kill`), INT (Ctrl+C in a terminal) and HUP (the terminal
// went) end the application as closing the window with Close Anyway does: the windows go, the
// downloads under way are cancelled and leave nothing. The exit status is 128 + the signal's
// number, as a shell reports a program that a signal ended.
struct SignalWatch {
  std::vector<guint> sources;
  SignalWatch(App::Impl& app) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      struct Ending {
        App::Impl* app;
        int signal;
      };
      // GLib calls this from the main loop and not inside the signal handler itself, so quit may
      // do ordinary work. SIGTERM, number 15, gives the status 143.
      sources.push_back(g_unix_signal_add_full(
          G_PRIORITY_HIGH, signal,
          [](gpointer data) -> gboolean {
            const auto* ending = static_cast<Ending*>(data);
            ending->app->quit(128 + ending->signal);
            // The source stays in place, so the destructor can still remove it by its id. A second
            // signal finds quitting set and changes nothing.
            return G_SOURCE_CONTINUE;
          },
          new Ending{&app, signal}, [](gpointer data) { delete static_cast<Ending*>(data); }));
    }
  }
  ~SignalWatch() {
    for (const guint source : sources) g_source_remove(source);
  }
  // A copy would remove the same sources a second time.
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
};

}  // namespace

// ---- RuntimeCore ----

void RuntimeCore::detach() {
  std::lock_guard lock(mutex_);
  app_ = nullptr;
}

// Runs the work at once on the thread that owns the main context, and otherwise hands it over;
// there this method calls itself again and takes the first branch. The mutex is held while the
// work runs, so a detach from another thread cannot take the application away in the middle of it.
// After detach the work is dropped silently.
void RuntimeCore::on_main_thread(std::function<void(App::Impl&)> work) {
  struct Pending {
    std::weak_ptr<RuntimeCore> core;
    std::function<void(App::Impl&)> work;
  };
  if (g_main_context_is_owner(g_main_context_default())) {
    std::lock_guard lock(mutex_);
    if (app_) work(*app_);
    return;
  }
  // The weak pointer keeps queued work from prolonging the core's life. The destroy function frees
  // Pending, whether or not the core was still there.
  auto* pending = new Pending{weak_from_this(), std::move(work)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        if (auto core = p->core.lock()) core->on_main_thread(std::move(p->work));
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void RuntimeCore::emit(std::string_view event, std::string_view json_payload) {
  // Events are delivered on the main thread; from there at once, from other threads through it.
  if (g_main_context_is_owner(g_main_context_default())) {
    std::lock_guard lock(mutex_);
    if (app_) app_->events.emit(event, json_payload);
    return;
  }
  // The views may end with the caller's stack, so the work carries its own copies.
  on_main_thread([event = std::string(event), payload = std::string(json_payload)](App::Impl& app) {
    app.events.emit(event, payload);
  });
}

void RuntimeCore::progress(std::string_view task, std::optional<double> fraction) {
  on_main_thread([task = std::string(task), fraction](App::Impl& app) {
    // The launcher exists only from early in run until its end; progress reported outside that
    // time is dropped.
    if (!app.launcher) return;
    if (fraction) {
      app.launcher->set(task, *fraction);
    } else {
      app.launcher->end(task);
    }
  });
}

// Returns false when no main loop is running, since there is then nothing to stop. True means that
// the request was passed on, not that the application has ended.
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
  // The lock above is released before this call, because on the loop's own thread the callback
  // runs at once and takes the lock again. The high priority puts the exit ahead of work queued by
  // on_main_thread.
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
  // _exit runs no exit handlers or static destructors and does not flush the stdio buffers, so
  // they are written out here.
  std::fflush(nullptr);
  _exit(code);
}

// Gives null both for a type that was never stored and after detach. The core's mutex is taken
// before state_mutex; code that needs both must keep this order.
std::shared_ptr<void> RuntimeCore::state(std::type_index type) {
  std::lock_guard lock(mutex_);
  if (!app_) return nullptr;
  std::lock_guard state_lock(app_->state_mutex);
  auto it = app_->states.find(type);
  return it == app_->states.end() ? nullptr : it->second;
}

bool RuntimeCore::downloads_under_way() {
  std::lock_guard lock(mutex_);
  return app_ && app_->downloads_under_way();
}

// ---- App::Impl ----

App::Impl::Impl(App& app)
    : owner(app),
      core(std::make_shared<RuntimeCore>(this)),
      commit_deadline(kFirstCommitDeadline) {}

// Detaching comes first, so that no other thread reaches members that are being destroyed. The web
// data is ended here too because run can return early with it still open; when run has already
// ended it, the second call finds nothing to do.
App::Impl::~Impl() {
  core->detach();
  end_web_data();
  if (loop) g_main_loop_unref(loop);
}

// The order of the stages matters: the web context, grants and downloads must exist before setup
// runs, because create_window uses them. A failure is reported through failed_stage and error. A
// start handed over to another instance returns before any web data is opened, and with no failed
// stage.
RunOutcome App::Impl::run(std::shared_ptr<const AppContext> app_context) {
  RunOutcome outcome;
  // Before the toolkit and WebKit start, while the engine still takes settings.
  tune_script_collector();
  // The context may be null here; that is reported only further down, after the toolkit has
  // started.
  if (app_context) keep_media_registry_private(app_context->identity.identifier);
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
  launcher = std::make_unique<LauncherEntry>(context->identity.identifier);
  // Decisions of an earlier run were made under another policy.
  call_gate.emplace(*context->policy, std::string(kLocalOrigin));
  std::unique_ptr<SingleInstance> instance;
  if (single_instance) {
    // The callback serves later starts of the program: each brings its startup token, and raise
    // shows the first window.
    instance = std::make_unique<SingleInstance>(context->identity.identifier, startup_token,
                                                [this](const std::string& token) { raise(token); });
    if (instance->role() == SingleInstance::Role::Secondary) {
      // No window opens here: say where the start went, so that a user who sees none can find
      // what answered in its place.
      const std::string owner = instance->owner_process()
                                    ? "process " + std::to_string(instance->owner_process())
                                    : std::string("a process the session bus does not name");
      std::fprintf(stderr,
                   "%.*s: handed this start over to the instance already running (%s, as the "
                   "session bus reports it)\n",
                   static_cast<int>(context->identity.product_name.size()),
                   context->identity.product_name.data(), owner.c_str());
      return outcome;
    }
    if (instance->role() == SingleInstance::Role::Alone) {
      std::fprintf(stderr, "%.*s: %s: a second start opens a second window\n",
                   static_cast<int>(context->identity.product_name.size()),
                   context->identity.product_name.data(), instance->why_alone().c_str());
    }
  }
  // The loop is made before setup but run only after it, so windows created in setup begin their
  // loads before events are handled.
  loop = g_main_loop_new(nullptr, FALSE);

  web_data = open_web_data(*context);
  web_context = web_data->context.get();
  load_channel_extension(web_context);
  register_local_scheme(web_context, *context);
  grants = std::make_unique<NotificationGrants>(web_context);
  // The temporaries under way are recorded beside the website data, where a later start finds
  // them; website data kept in memory has no such place.
  downloads = std::make_unique<Downloads>(
      web_context,
      web_data->not_kept ? std::string() : web_data->folders.data + "/download-temporaries");
  // The downloads' shares join the dock's bar beside the update's.
  downloads->report_progress([this](std::string_view task, std::optional<double> fraction) {
    if (!launcher) return;
    if (fraction) {
      launcher->set(task, *fraction);
    } else {
      launcher->end(task);
    }
  });
  for (const std::string& left : downloads->sweep_left_temporaries()) {
    std::fprintf(stderr, "%.*s: removed %s, left by a download of an earlier run\n",
                 static_cast<int>(context->identity.product_name.size()),
                 context->identity.product_name.data(), left.c_str());
  }

  // Set before setup, so that windows opened there already have the default icon.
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
  // A quit during setup has no running loop to stop, but it sets this flag. Left set, it would
  // make quit ignore every later call.
  quitting = false;
  // With no window left after setup, nothing would be there to close and end the loop, so run goes
  // straight on to the teardown.
  if (!windows.empty()) {
    const SignalWatch signals(*this);
    running = true;
    g_main_loop_run(loop);
    // Cleared before the remaining windows are destroyed below, so that the last of them does not
    // call quit(0) as if the user had closed it.
    running = false;
  }

  // Windows left open by an exit request go with the application, and so do the downloads
  // under way, without a partial file. A web process that does not answer (stopped, or stuck in
  // a loop) cannot take the engine's word to quit and would outlive the application: it is
  // ended.
  for (Window& window : windows) {
    if (window.chrome && !web_process_answers(*window.chrome)) {
      window.chrome->closing.window_going = true;
      end_stuck_web_process(*window.chrome);
    }
  }
  while (!windows.empty()) gtk_widget_destroy(windows.front().widget);
  // The views use the web context, so it is released only now that the last window is gone.
  end_web_data();
  // The session's end: a bar still on the dock goes with it.
  launcher.reset();
  outcome.exit_code = exit_code;
  return outcome;
}

AppHandle App::Impl::handle() const { return AppHandle(core); }

// Downloads and grants were made on web_context, which is a plain pointer into web_data, so they
// go before their owner. Calling this twice does no harm, as resetting an empty pointer does
// nothing.
void App::Impl::end_web_data() {
  downloads.reset();  // abandons those under way
  grants.reset();
  web_context = nullptr;
  web_data.reset();
}

void App::Impl::raise(const std::string& token) {
  // A second start can arrive while there is no window, and then there is nothing to raise.
  if (windows.empty()) return;
  GtkWindow* window = GTK_WINDOW(windows.front().widget);
  // With the token the window manager (X11) or compositor (Wayland's xdg-activation) lets the
  // window take the focus from the launcher; present() alone only asks for it.
  if (!token.empty()) gtk_window_set_startup_id(window, token.c_str());
  gtk_window_present(window);
}

// The first call decides the exit status. If SIGTERM has set 143, a later quit(0) does not replace
// it.
void App::Impl::quit(int code) {
  if (quitting) return;
  quitting = true;
  exit_code = code;
  if (loop) g_main_loop_quit(loop);
}

// Opens a window and starts loading its page. Both checks come before the list is touched, so a
// refused window leaves nothing behind. The content manager gets its channel and scripts before
// the view is built on it, and the load starts only after the handlers and the chrome are
// attached, so that they see it from its beginning.
Result<void> App::Impl::create_window(const WindowOptions& options) {
  if (find_window(options.label)) {
    return make_error("a window with the label `" + options.label + "` already exists");
  }
  if (options.label.empty()) return make_error("a window needs a label");

  // The signal handlers below keep the address of this element as their data, so it must not move
  // in memory while the window lives.
  Window& window = windows.emplace_back(static_cast<WindowHost&>(*this));
  window.label = options.label;
  window.content.reset(webkit_user_content_manager_new());
  WebKitUserContentManager* content = window.content.get();

  open_channel(window);
  if (context->page.freeze_prototype) {
    // Added ahead of the window's own init scripts and, unlike those, for all frames in every
    // case.
    add_user_script(content, scripts::kFreezePrototype, true, nullptr);
  }
  for (const InitScript& script : options.init_scripts) {
    add_user_script(content, script.source, script.all_frames, nullptr);
  }

  // The same address is used for the notification grant, the chrome and the load, so an embedded
  // path has to be resolved before all three.
  const std::string address =
      options.embedded ? App::local_address(options.address) : options.address;
  grants->allow(*call_gate, options.label, address);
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
  window.overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window.overlay), window.box);
  gtk_container_add(GTK_CONTAINER(window.widget), window.overlay);
  prepare_view(window, web_data_notice(*web_data, ui_language()));
  open_channel_road(window);
  window.accelerators.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(gtk_window, window.accelerators.get());
  g_signal_connect(window.widget, "destroy", G_CALLBACK(on_window_destroy), &window);

  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);

  window.chrome = attach_window_chrome(window, address);
  if (options.html) {
    // The address serves as the base URI here: relative links in the given text resolve against
    // it, and nothing is fetched from it for the page itself.
    webkit_web_view_load_html(window.view, options.html->c_str(), address.c_str());
  } else {
    webkit_web_view_load_uri(window.view, address.c_str());
  }
  gtk_widget_show_all(window.widget);
  return {};
}

// Takes a window out of the application's books once its widget is being destroyed. The label is
// read from the Window, so events and resources are dropped before the element goes; after
// remove_if the reference is dead and must not be touched. This removal is also what lets the loop
// over the remaining windows in run come to its end.
void App::Impl::window_destroyed(Window& window) {
  events.drop_window(window.label);
  resources.drop_window(window.label);
  // The content manager and the view are reference counted and can outlive the Window if something
  // else holds them. Their handlers would then be called with a dangling pointer.
  g_signal_handlers_disconnect_by_data(window.content.get(), &window);
  g_signal_handlers_disconnect_by_data(window.view, &window);
  close_channel_road(window);
  windows.remove_if([&](const Window& w) { return &w == &window; });
  // The last window closed ends the application with status 0.
  if (windows.empty() && running) quit(0);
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
  // emplace does not overwrite: a second value of the same type is refused with false, and the
  // first one stays.
  return impl_->states.emplace(type, std::move(value)).second;
}

Result<void> App::create_window(const WindowOptions& options) {
  return impl_->create_window(options);
}
// The body is that of an async function, so it hands its result back with return, and a returned
// promise is awaited. The result reaches done as JSON text: "return 1 + 2" gives "3". An unknown
// label calls done before this method returns.
void App::call_script(std::string_view label, std::string body,
                      std::function<void(Result<std::string>)> done) {
  Window* window = impl_->find_window(label);
  if (!window) return done(make_error("no window labelled `" + std::string(label) + "`"));
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      window->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the ownership given up by the new above, so the callback is freed on each of
        // the returns below.
        std::unique_ptr<std::function<void(Result<std::string>)>> cb(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* raw_error = nullptr;
        GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &raw_error));
        const GErrorPtr error(raw_error);
        if (!value) return (*cb)(make_error(error ? error->message : "script failed"));
        // JSON has no form for undefined, so a script that returns nothing is reported as null.
        if (jsc_value_is_undefined(value.get())) return (*cb)(std::string("null"));
        GCharPtr json(jsc_value_to_json(value.get(), 0));
        (*cb)(std::string(json ? json.get() : "null"));
      },
      callback);
}

void App::set_first_commit_deadline(std::chrono::milliseconds deadline) {
  impl_->commit_deadline = deadline;
}

void App::set_load_observer(std::function<void(std::string_view, std::string_view)> observer) {
  impl_->load_observer = std::move(observer);
}

// The handle shares the core and not the application, so it may outlive the App; its calls then
// find the core detached.
AppHandle App::handle() const { return AppHandle(impl_->core); }
// Valid only once run has stored the context, which it does before the setup step; earlier there
// is nothing to dereference.
const AppContext& App::context() const { return *impl_->context; }

std::string App::local_address(std::string_view path) { return shell::local_address(path); }

}  // namespace shell
