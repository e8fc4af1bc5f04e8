#include "shell/runtime/launcher/launcher_entry.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/launcher/progress_board.h"
#include "shell/runtime/session_bus.h"
#include "shell/runtime/single_instance.h"

namespace shell {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

GVariant* update_body(const std::string& app_uri, const launcher::Bar& bar) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(bar.progress));
  g_variant_builder_add(&properties, "{sv}", "progress-visible",
                        g_variant_new_boolean(bar.visible));
  return g_variant_new("(sa{sv})", app_uri.c_str(), &properties);
}

}  // namespace

struct LauncherEntry::State {
  enum class Bus { Unasked, Asking, Present, Absent };

  launcher::ProgressBoard board{kMinInterval, kStallAfter};
  std::string app_uri;
  std::string object_path;
  Bus bus_state = Bus::Unasked;
  GObjectPtr<GDBusConnection> bus;
  GObjectPtr<GCancellable> asking;
  guint timer = 0;

  void tell(const launcher::Bar& bar) const {
    // Queued for GDBus's own thread: this returns before anything is written. A bus that has
    // gone answers with an error, which changes nothing here.
    g_dbus_connection_emit_signal(bus.get(), nullptr, object_path.c_str(), kInterface, "Update",
                                  update_body(app_uri, bar), nullptr);
  }

  void ask_for_bus(const std::shared_ptr<State>& self) {
    if (bus_state != Bus::Unasked) return;
    bus_state = Bus::Asking;
    asking.reset(g_cancellable_new());
    session_bus_async(asking.get(),
                      [weak = std::weak_ptr<State>(self)](GObjectPtr<GDBusConnection> connection) {
                        if (const std::shared_ptr<State> state = weak.lock()) {
                          state->take_bus(std::move(connection));
                        }
                      });
  }

  void take_bus(GObjectPtr<GDBusConnection> connection) {
    asking.reset();
    if (!connection) {
      bus_state = Bus::Absent;
      return;
    }
    bus = std::move(connection);
    bus_state = Bus::Present;
    run();
  }

  // Tells the dock what the board says now and wakes when it has more to say.
  void run() {
    if (timer) {
      g_source_remove(timer);
      timer = 0;
    }
    if (bus_state == Bus::Present && g_dbus_connection_is_closed(bus.get())) {
      // The bus has gone: the next report asks for it again.
      bus.reset();
      bus_state = Bus::Unasked;
    }
    if (bus_state != Bus::Present) return;
    const launcher::Clock::time_point now = launcher::Clock::now();
    const launcher::ProgressBoard::Step step = board.step(now);
    if (step.tell) tell(*step.tell);
    if (!step.wake) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*step.wake - now);
    timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(wait.count(), 1)),
        [](gpointer data) -> gboolean {
          auto* state = static_cast<State*>(data);
          state->timer = 0;
          state->run();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  // The application's end: the bar goes, and the bus gets a bounded moment to take the signal
  // before the process may end. The wait runs in a context of its own, so that nothing else of
  // the application runs meanwhile.
  void finish() {
    if (timer) g_source_remove(timer);
    timer = 0;
    if (asking) g_cancellable_cancel(asking.get());
    const std::optional<launcher::Bar> last = board.finish();
    if (!last || bus_state != Bus::Present || g_dbus_connection_is_closed(bus.get())) return;
    tell(*last);
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    // Shared with the callback, which may come after this wait has given up.
    auto* flushed = new std::shared_ptr<bool>(std::make_shared<bool>(false));
    const std::shared_ptr<bool> done = *flushed;
    g_dbus_connection_flush(
        bus.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const std::unique_ptr<std::shared_ptr<bool>> flag(
              static_cast<std::shared_ptr<bool>*>(data));
          g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
          **flag = true;
        },
        flushed);
    const gint64 deadline =
        g_get_monotonic_time() +
        std::chrono::duration_cast<std::chrono::microseconds>(kFinalFlush).count();
    while (!*done && g_get_monotonic_time() < deadline) {
      if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
};

LauncherEntry::LauncherEntry(std::string_view identifier) : state_(std::make_shared<State>()) {
  state_->app_uri = "application://" + std::string(identifier) + ".desktop";
  state_->object_path = application_object_path(identifier);
}

LauncherEntry::~LauncherEntry() { state_->finish(); }

void LauncherEntry::set(std::string_view task, double fraction) {
  // A task that starts asks again for a bus that was not there before: a session's bus may have
  // come back since.
  if (state_->bus_state == State::Bus::Absent && !state_->board.has(task)) {
    state_->bus_state = State::Bus::Unasked;
  }
  state_->board.set(task, fraction, launcher::Clock::now());
  state_->ask_for_bus(state_);
  state_->run();
}

void LauncherEntry::end(std::string_view task) {
  state_->board.end(task);
  state_->run();
}

}  // namespace shell
