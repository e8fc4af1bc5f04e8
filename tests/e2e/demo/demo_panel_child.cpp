// The product's window on the demo panel, driven as a person would drive it: the real runtime,
// dispatcher, setup step and context with the demo panel as the embedded pages and an empty start
// address, exactly what the demo build runs. Buttons are clicked with xdotool at their place on
// the screen; script only reads the page and sets the rate slider.
//
//   demo_panel_child speech <screenshot folder>     speech present: speak, stop, stream, install
//   demo_panel_child no-speech <screenshot folder>  no spd-say: the page says so and speaks nothing
//   demo_panel_child a11y <screenshot folder>       by keyboard and through the accessibility
//                                                    tree (AT-SPI), inside a session bus of its own
//
// Prints one line per step on standard output, "<word> <json>", and last "ended <exit code>".
// With speech the installer hand-off ends the program with 0; any failed step ends it with 3,
// the no-speech and a11y runs with 0 after their last step, and a watchdog with 4.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fomel/identity.h"
#include "main/dispatcher.h"
#include "main/setup.h"
#include "shell/runtime/app.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace {

using nlohmann::json;

constexpr const char* kTitle = fomel::identity::kTitle;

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

  // Presses a key on the keyboard of the X server, as a person would.
  bool key(const char* name) {
    gchar* argv[] = {const_cast<gchar*>(XDOTOOL), const_cast<gchar*>("key"),
                     const_cast<gchar*>("--clearmodifiers"), const_cast<gchar*>(name), nullptr};
    if (!run_xdotool(argv)) {
      say("failed", {{"key", name}});
      return false;
    }
    pause(80);
    return true;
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
    if (!run_xdotool(argv)) {
      say("failed", {{"click", selector}});
      return false;
    }
    pause(80);  // let the press and release reach the page
    return true;
  }

  // Runs the accessibility probe, a screen reader's view of the window, and returns what it
  // printed. The main loop runs meanwhile: the window answers the probe's questions.
  json accessibility_tree() {
    const gchar* argv[] = {"/usr/bin/python3", A11Y_PROBE, kTitle, nullptr};
    GError* error = nullptr;
    GObjectRef<GSubprocess> probe(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error));
    if (!probe) {
      json failed = {{"error", error ? error->message : "no probe"}};
      if (error) g_error_free(error);
      return failed;
    }
    struct Read {
      bool done = false;
      std::string out;
    } read;
    g_subprocess_communicate_utf8_async(
        probe.get(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Read*>(data);
          gchar* out = nullptr;
          if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr,
                                                   nullptr)) {
            r->out = out ? out : "";
          }
          g_free(out);
          r->done = true;
        },
        &read);
    if (!wait([&] { return read.done; }, 30000)) {
      g_subprocess_force_exit(probe.get());
      wait([&] { return read.done; }, 5000);
      return json{{"error", "the probe did not finish"}};
    }
    return json::parse(read.out, nullptr, false);
  }

  // What the web view shows now; the caller frees it.
  cairo_surface_t* snapshot() {
    // Two frames, so that what the last step changed has been painted.
    eval(
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return "
        "null;");
    struct Shot {
      bool done = false;
      cairo_surface_t* surface = nullptr;
    } shot;
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(web_view()), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<Shot*>(data);
          s->surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          s->done = true;
        },
        &shot);
    wait([&] { return shot.done; }, 10000);
    return shot.surface;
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
    cairo_surface_t* surface = snapshot();
    if (!surface) return false;
    const std::string path = shots_ + "/" + name;
    const bool saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    say("screenshot", {{"path", path},
                       {"width", cairo_image_surface_get_width(surface)},
                       {"height", cairo_image_surface_get_height(surface)}});
    cairo_surface_destroy(surface);
    return saved;
  }

 private:
  template <typename T>
  struct Unref {
    void operator()(T* p) const { g_object_unref(p); }
  };
  template <typename T>
  using GObjectRef = std::unique_ptr<T, Unref<T>>;

  static bool run_xdotool(gchar** argv) {
    gint status = -1;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                      nullptr, nullptr, &status, &error);
    if (error) {
      say("xdotool", error->message);
      g_error_free(error);
    }
    return ran && g_spawn_check_wait_status(status, nullptr);
  }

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
    install: document.getElementById('install').getAttribute('aria-disabled') === 'false',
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

// Pixels that differ between two snapshots of the same size inside `rect` (CSS pixels, which are
// device pixels on the test display) grown by `margin` on every side.
int changed_pixels(cairo_surface_t* a, cairo_surface_t* b, const json& rect, int margin) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
  if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b)) {
    return -1;
  }
  const int stride = cairo_image_surface_get_stride(a);
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  const int x0 = std::max(0, int(rect["x"].get<double>()) - margin);
  const int y0 = std::max(0, int(rect["y"].get<double>()) - margin);
  const int x1 =
      std::min(width, int(rect["x"].get<double>() + rect["width"].get<double>()) + margin);
  const int y1 =
      std::min(height, int(rect["y"].get<double>() + rect["height"].get<double>()) + margin);
  int changed = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      changed += std::memcmp(pa + y * stride + x * 4, pb + y * stride + x * 4, 4) != 0;
    }
  }
  return changed;
}

// Walks the page's controls with Tab from the top, as a keyboard user does, and measures each
// one's focus ring: the pixels in and around it that differ between the control with the focus
// and without it (blurred for the second picture, so that a scroll cannot count as a ring).
json focus_rings(Driver& d) {
  json rings = json::array();
  d.eval("document.activeElement.blur(); scrollTo(0, 0); return null;");
  std::vector<std::string> seen;
  for (int step = 0; step < 40; ++step) {
    if (!d.key("Tab")) break;
    const json at = d.eval(R"(
      const el = document.activeElement;
      if (!el || el === document.body || el === document.documentElement) return null;
      const r = el.getBoundingClientRect();
      return { name: el.id || (el.dataset.sample && 'sample-' + el.dataset.sample) || el.tagName.toLowerCase(),
               x: r.left, y: r.top, width: r.width, height: r.height };)");
    if (!at.is_object()) break;
    const std::string name = at["name"];
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) break;
    seen.push_back(name);
    cairo_surface_t* focused = d.snapshot();
    d.eval("window.__ring = document.activeElement; window.__ring.blur(); return null;");
    cairo_surface_t* blurred = d.snapshot();
    d.eval("window.__ring.focus({ preventScroll: true }); return null;");
    const int changed = focused && blurred ? changed_pixels(focused, blurred, at, 4) : -1;
    if (focused) cairo_surface_destroy(focused);
    if (blurred) cairo_surface_destroy(blurred);
    const int perimeter = 2 * int(at["width"].get<double>() + at["height"].get<double>());
    rings.push_back({{"name", name}, {"changed", changed}, {"perimeter", perimeter}});
  }
  return rings;
}

bool a11y_run(Driver& d) {
  if (!d.wait_for("document.getElementById('speech-status').dataset.state !== 'checking'")) {
    return false;
  }
  say("tree", d.accessibility_tree());
  say("rings", focus_rings(d));
  // By keyboard: Make and stream, pressed with the space bar, keeps the focus while it waits.
  d.eval(
      "document.getElementById('update-size').value = '1'; "
      "document.getElementById('stream').focus(); return null;");
  if (!d.key("space")) return false;
  if (!d.wait_for("document.getElementById('update-status').dataset.state === 'done'", 30000)) {
    return false;
  }
  say("streamed",
      {{"focus", d.eval("return document.activeElement.id;")}, {"tree", d.accessibility_tree()}});
  d.screenshot("demo-panel-a11y.png");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "speech" && mode != "no-speech" && mode != "a11y") {
    std::fprintf(stderr, "usage: %s speech|no-speech|a11y <screenshot folder>\n", argv[0]);
    return 2;
  }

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
      std::string mode;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          const bool ok = job->mode == "speech"      ? speech_run(*job->driver)
                          : job->mode == "no-speech" ? no_speech_run(*job->driver)
                                                     : a11y_run(*job->driver);
          if (!ok) {
            say("failed", job->driver->eval(kPageState));
            job->app->handle().request_exit(3);
          } else if (job->mode != "speech") {
            job->app->handle().request_exit(0);
          }
          return G_SOURCE_REMOVE;
        },
        new Job{&driver, &app, mode}, [](gpointer data) { delete static_cast<Job*>(data); });
  });
  const shell::RunOutcome outcome = app.run(std::move(context).value());
  if (outcome.failed_stage) std::fprintf(stderr, "start failed: %s\n", outcome.error.c_str());
  say("ended", outcome.exit_code);
  return outcome.exit_code;
}
