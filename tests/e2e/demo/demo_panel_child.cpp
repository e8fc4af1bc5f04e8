// The product's window on the demo panel, driven as a person would drive it: the real runtime,
// dispatcher, setup step and context with the demo panel as the embedded pages and an empty start
// address, exactly what the demo build runs. Buttons are clicked with xdotool at their place on
// the screen; script only reads the page and sets the rate slider.
//
//   demo_panel_child speech <screenshot folder>     speech present: speak, stop, stream, install
//   demo_panel_child no-speech <screenshot folder>  no spd-say: the page says so and speaks nothing
//
// Prints one line per step on standard output, "<word> <json>", and last "ended <exit code>".
// With speech the installer hand-off ends the program with 0; any failed step ends it with 3,
// the no-speech run with 0 after its last step, and a watchdog with 4.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "main/dispatcher.h"
#include "main/setup.h"
#include "shell/runtime/app.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace {

using nlohmann::json;

constexpr const char* kTitle = "مدیریتِ دارایی";

void say(const std::string& word, const json& value) {
  std::printf("%s %s\n", word.c_str(), value.dump().c_str());
  std::fflush(stdout);
}

class Driver {
 public:
  Driver(shell::App& app, std::string shots) : app_(app), shots_(std::move(shots)) {}

  // Runs `body` as an async function in the page and returns its value.
  json eval(const std::string& body) {
    bool done = false;
    json value;
    app_.call_script("main", "try {\n" + body + "\n} catch (e) { return { thrown: String(e) }; }",
                     [&](shell::Result<std::string> r) {
                       done = true;
                       value = r ? json::parse(*r, nullptr, false) : json{{"script_error", r.error()}};
                     });
    if (!wait([&] { return done; }, 20000)) return json{{"script_error", "no answer"}};
    return value;
  }

  bool wait(const std::function<bool()>& pred, int timeout_ms) {
    const gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    while (!pred()) {
      if (g_get_monotonic_time() > end) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
  }

  // Polls a script expression until it is true.
  bool wait_for(const std::string& condition, int timeout_ms = 10000) {
    const gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    while (g_get_monotonic_time() < end) {
      if (eval("return Boolean(" + condition + ");") == json(true)) return true;
      pause(50);
    }
    return false;
  }

  void pause(int ms) {
    const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    wait([&] { return g_get_monotonic_time() >= end; }, ms + 1000);
  }

  // Clicks the middle of the element with the pointer, through the X server.
  bool click(const std::string& selector) {
    const json at = eval("const el = document.querySelector(" + json(selector).dump() + R"();
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2),
               visible: r.width > 0 && r.height > 0 };)");
    if (!at.is_object() || at.value("visible", false) != true) {
      say("failed", {{"click", selector}, {"found", at}});
      return false;
    }
    GtkWidget* view = web_view();
    GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
    int tx = 0, ty = 0, ox = 0, oy = 0;
    if (!top || !gtk_widget_translate_coordinates(view, top, at["x"].get<int>(), at["y"].get<int>(),
                                                  &tx, &ty)) {
      say("failed", {{"click", selector}, {"reason", "no web view on screen"}});
      return false;
    }
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    const std::string x = std::to_string(ox + tx), y = std::to_string(oy + ty);
    gchar* argv[] = {const_cast<gchar*>(XDOTOOL), const_cast<gchar*>("mousemove"),
                     const_cast<gchar*>("--sync"), const_cast<gchar*>(x.c_str()),
                     const_cast<gchar*>(y.c_str()), const_cast<gchar*>("click"),
                     const_cast<gchar*>("1"), nullptr};
    gint status = -1;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                      nullptr, nullptr, &status, &error);
    if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
      say("failed", {{"click", selector}, {"xdotool", error ? error->message : "exit status"}});
      if (error) g_error_free(error);
      return false;
    }
    pause(80);  // let the press and release reach the page
    return true;
  }

  // Waits until the stand-in programs have logged `n` calls in all.
  bool wait_calls(std::size_t n) {
    const char* log = g_getenv("SPEECH_STANDIN_LOG");
    const auto count = [log] {
      gchar* text = nullptr;
      std::size_t lines = 0;
      if (log && g_file_get_contents(log, &text, nullptr, nullptr)) {
        for (const gchar* c = text; *c; ++c) lines += *c == '\n';
      }
      g_free(text);
      return lines;
    };
    const bool done = wait([&] { return count() >= n; }, 10000);
    if (!done) say("failed", {{"calls", count()}, {"expected", n}});
    return done;
  }

  // Saves what the web view shows as a PNG.
  bool screenshot(const std::string& name) {
    // Two frames, so that what the last step changed has been painted.
    eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null;");
    WebKitWebView* view = WEBKIT_WEB_VIEW(web_view());
    struct Shot {
      bool done = false;
      cairo_surface_t* surface = nullptr;
    } shot;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<Shot*>(data);
          s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          s->done = true;
        },
        &shot);
    if (!wait([&] { return shot.done; }, 10000) || !shot.surface) return false;
    const std::string path = shots_ + "/" + name;
    const bool saved = cairo_surface_write_to_png(shot.surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    say("screenshot", {{"path", path},
                       {"width", cairo_image_surface_get_width(shot.surface)},
                       {"height", cairo_image_surface_get_height(shot.surface)}});
    cairo_surface_destroy(shot.surface);
    return saved;
  }

 private:
  static GtkWidget* find_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) found = find_view(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
  }

  static GtkWidget* web_view() {
    GList* tops = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* t = tops; t && !found; t = t->next) {
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(t->data)), kTitle) == 0) {
        found = find_view(GTK_WIDGET(t->data));
      }
    }
    g_list_free(tops);
    return found;
  }

  shell::App& app_;
  std::string shots_;
};

// What a person sees: the speech and update status lines, the progress bar, the identity.
const char* const kPageState = R"(
  const text = (id) => document.getElementById(id).textContent;
  return {
    href: location.href, text: document.getElementById('speech-text').value, dir: document.documentElement.dir, where: text('where'),
    name: text('app-name'), version: text('app-version'), identifier: text('app-identifier'),
    speech: document.getElementById('speech-status').dataset.state, speechText: text('speech-status'),
    speechNote: text('speech-note'),
    update: document.getElementById('update-status').dataset.state, updateText: text('update-status'),
    progress: document.getElementById('update-progress').value, path: text('update-path'),
    install: !document.getElementById('install').disabled,
    log: [...document.querySelectorAll('#log li')].map((li) => li.textContent.replace(/^\S+\s+/, '')),
  };)";

// Each step returns false when the page did not do what it should; the run then ends with 3.
bool speech_run(Driver& d) {
  if (!d.wait_for("document.getElementById('speech-status').dataset.state === 'yes'")) return false;
  if (!d.wait_for("document.getElementById('app-identifier').textContent !== '—'")) return false;
  say("opened", d.eval(kPageState));

  // The Persian sample is there from the start, in fa-IR at the normal rate. The probe of the
  // page's ping was the first call; each speak adds a probe, a cancel and the speaking process.
  if (!d.click("#speak") || !d.wait_calls(4)) return false;
  // The English sample at 1.5 times the normal rate; the slider is set as a drag would leave it.
  if (!d.click("[data-sample='en']")) return false;
  d.eval(R"(const r = document.getElementById('speech-rate'); r.value = '1.5';
            r.dispatchEvent(new Event('input', { bubbles: true })); return null;)");
  if (!d.click("#speak") || !d.wait_calls(7)) return false;
  say("spoken", d.eval(kPageState));
  if (!d.click("#stop") || !d.wait_calls(9)) return false;

  if (!d.click("#stream")) return false;
  if (!d.wait_for("document.getElementById('update-status').dataset.state === 'done' || "
                  "document.getElementById('update-status').dataset.state === 'error'", 30000)) {
    return false;
  }
  say("streamed", d.eval(kPageState));
  d.screenshot("demo-panel.png");

  if (!d.click("#ui-fa")) return false;
  if (!d.wait_for("document.documentElement.dir === 'rtl'")) return false;
  d.screenshot("demo-panel-fa.png");
  if (!d.click("#install")) return false;
  if (!d.wait_for("document.getElementById('install-dialog').open")) return false;
  d.pause(200);
  d.screenshot("demo-panel-install.png");
  say("asked", d.eval(kPageState));
  if (!d.click("#install-confirm")) return false;
  // The answer comes at once; the delayed exit ends the program shortly after.
  d.wait_for("[...document.querySelectorAll('#log li')].some((li) => "
             "li.textContent.includes('fomel_update_install'))", 800);
  say("installed", d.eval(kPageState));
  return true;
}

bool no_speech_run(Driver& d) {
  if (!d.wait_for("document.getElementById('speech-status').dataset.state === 'no'", 5000)) {
    return false;
  }
  if (!d.click("#speak")) return false;
  d.pause(300);
  say("refused", d.eval(kPageState));
  d.screenshot("demo-panel-no-speech.png");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "speech" && std::string(argv[1]) != "no-speech")) {
    std::fprintf(stderr, "usage: %s speech|no-speech <screenshot folder>\n", argv[0]);
    return 2;
  }
  const bool with_speech = std::string(argv[1]) == "speech";

  auto context = shell::build_app_context(fomel::generated::app_context_source);
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 2;
  }
  shell::App app;
  Driver driver(app, argv[2]);
  bool started = false;
  app.set_command_handler(&fomel::dispatch);
  app.set_setup([](shell::App& a) -> shell::Result<void> {
    // An empty start address: the window opens the embedded page, as in the demo build.
    if (auto r = fomel::setup(a, {"", kTitle}); !r) return r;
    g_timeout_add(
        60000,
        [](gpointer data) -> gboolean {
          static_cast<shell::App*>(data)->handle().request_exit(4);
          return G_SOURCE_REMOVE;
        },
        &a);
    return {};
  });
  app.set_load_observer([&](std::string_view, std::string_view) {
    if (started) return;
    started = true;
    // The steps pump the main loop themselves; they run from an idle callback rather than inside
    // the load notification.
    struct Job {
      Driver* driver;
      shell::App* app;
      bool speech;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          const bool ok = job->speech ? speech_run(*job->driver) : no_speech_run(*job->driver);
          if (!ok) {
            say("failed", job->driver->eval(kPageState));
            job->app->handle().request_exit(3);
          } else if (!job->speech) {
            job->app->handle().request_exit(0);
          }
          return G_SOURCE_REMOVE;
        },
        new Job{&driver, &app, with_speech}, [](gpointer data) { delete static_cast<Job*>(data); });
  });
  const shell::RunOutcome outcome = app.run(std::move(context).value());
  if (outcome.failed_stage) std::fprintf(stderr, "start failed: %s\n", outcome.error.c_str());
  say("ended", outcome.exit_code);
  return outcome.exit_code;
}
