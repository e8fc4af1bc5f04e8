// The product's window while `spd-say -C` stalls: the real runtime, setup step, dispatcher and
// context on the built-in page (empty start address), under a title of its own so that no other
// test that looks for the product's title takes its window. Once the page
// has loaded, the page calls `tts_speak` once; whoever runs this closes the window when it likes.
//
// The window is redrawn on every tick of its frame clock, and each finished draw is timed, so a
// main thread held in a wait shows as a gap between draws. Prints one line per event on standard
// output, "<word> <json>":
//   ready {}                           the page has loaded and the window is drawing
//   answered {"ms": N}                 the dispatcher returned from tts_speak after N ms
//   settled {...}                      what the page's promise settled to
//   drawn {"draws", "max_gap_ms", "after_answer"}   at the end: the longest pause from one draw
//                                      to the next (or to the end of the loop)
//   ended N                            the exit status that the program returns

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "main/dispatcher.h"
#include "main/setup.h"
#include "shell/runtime/app.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace {

using nlohmann::json;

constexpr const char* kTitle = "stalled speech";

void say(const std::string& word, const json& value) {
  std::printf("%s %s\n", word.c_str(), value.dump().c_str());
  std::fflush(stdout);
}

struct Record {
  std::vector<gint64> draws;  // monotonic µs of each finished draw of the window
  gint64 answered_at = 0;
};

Record record;

bool timed_dispatch(shell::CommandCall& call) {
  const gint64 start = g_get_monotonic_time();
  const bool known = fomel::dispatch(call);
  if (call.command == "tts_speak") {
    record.answered_at = g_get_monotonic_time();
    say("answered", {{"ms", (record.answered_at - start) / 1000}});
  }
  return known;
}

GtkWidget* product_window() {
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* t = tops; t && !found; t = t->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(t->data)), kTitle) == 0) {
      found = GTK_WIDGET(t->data);
    }
  }
  g_list_free(tops);
  return found;
}

// Asks for a full redraw on every frame, so that draws keep coming for as long as the main loop
// runs, whatever the page shows.
void keep_drawing(GtkWidget* window) {
  gtk_widget_add_tick_callback(
      window,
      [](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
        gtk_widget_queue_draw(widget);
        return G_SOURCE_CONTINUE;
      },
      nullptr, nullptr);
  g_signal_connect_after(window, "draw",
                         G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                           record.draws.push_back(g_get_monotonic_time());
                           return FALSE;
                         }),
                         nullptr);
}

// The end of the event loop counts as the last sample, so that a wait that the loop only left to
// end the program shows too.
json draw_summary(gint64 loop_ended) {
  gint64 max_gap = 0;
  for (std::size_t i = 1; i <= record.draws.size() && !record.draws.empty(); ++i) {
    const gint64 next = i < record.draws.size() ? record.draws[i] : loop_ended;
    max_gap = std::max(max_gap, next - record.draws[i - 1]);
  }
  const auto after = record.answered_at == 0
                         ? 0
                         : std::count_if(record.draws.begin(), record.draws.end(),
                                         [](gint64 t) { return t > record.answered_at; });
  return {{"draws", record.draws.size()}, {"max_gap_ms", max_gap / 1000}, {"after_answer", after}};
}

}  // namespace

int main() {
  shell::App app;
  app.set_command_handler(&timed_dispatch);
  // Runs beside other tests that open the product's identifier.
  app.set_single_instance(false);
  app.set_setup([](shell::App& a) { return fomel::setup(a, fomel::SetupValues{"", kTitle}); });
  bool started = false;
  app.set_load_observer([&](std::string_view, std::string_view) {
    if (started) return;
    started = true;
    GtkWidget* window = product_window();
    if (!window) {
      say("failed", {{"reason", "no window titled " + std::string(kTitle)}});
      app.handle().request_exit(3);
      return;
    }
    keep_drawing(window);
    // A few draws first, so that the gap measured later starts from a drawing window.
    g_timeout_add(
        300,
        [](gpointer data) -> gboolean {
          auto* a = static_cast<shell::App*>(data);
          say("ready", json::object());
          a->call_script(
              "main",
              "try { return { ok: await window.__DESKTOP_SHELL__.core.invoke('tts_speak', "
              "{ text: 'hello' }) }; } catch (e) { return { err: String(e) }; }",
              [](shell::Result<std::string> r) {
                say("settled", r ? json::parse(*r, nullptr, false) : json{{"error", r.error()}});
              });
          return G_SOURCE_REMOVE;
        },
        &app);
  });

  auto context = shell::build_app_context(fomel::generated::app_context_source);
  if (!context) {
    say("failed", {{"reason", context.error()}});
    return 3;
  }
  const shell::RunOutcome outcome = app.run(std::move(context).value());
  if (outcome.failed_stage) say("failed", {{"reason", outcome.error}});
  say("drawn", draw_summary(g_get_monotonic_time()));
  say("ended", outcome.exit_code);
  return outcome.exit_code;
}
