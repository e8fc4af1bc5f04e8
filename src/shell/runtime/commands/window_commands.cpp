// Window and web view queries, read from GTK and GDK. Positions and sizes are in physical pixels:
// GTK's logical pixels times the window's scale factor.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/runtime/args.h"
#include "shell/runtime/commands/builtin.h"

namespace shell {
namespace {

using nlohmann::json;

int scale_of(const Window& w) { return gtk_widget_get_scale_factor(w.widget); }

json point(double x, double y) { return {{"x", x}, {"y", y}}; }
json size(double width, double height) { return {{"width", width}, {"height", height}}; }

GdkWindowState gdk_state(const Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", point(area.x * s, area.y * s)},
          {"size", size(area.width * s, area.height * s)},
          {"scaleFactor", s},
          {"workArea",
           {{"position", point(work.x * s, work.y * s)},
            {"size", size(work.width * s, work.height * s)}}}};
}

GdkDisplay* display_of(const Window& w) { return gtk_widget_get_display(w.widget); }

GdkMonitor* primary_monitor(GdkDisplay* display) {
  // Displays without a configured primary output (Xvfb among them) report none; the first
  // monitor stands in, as a desktop shows its panels there.
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  return primary ? primary : gdk_display_get_monitor(display, 0);
}

std::string theme_name() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return "light";
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  GCharPtr owned(name);
  if (prefer_dark) return "dark";
  // Dark variants of a theme are named "<Theme>-dark" or "<Theme>:dark".
  const std::string theme = name ? name : "";
  const bool dark = theme.size() >= 5 && (theme.ends_with("-dark") || theme.ends_with(":dark") ||
                                          theme.ends_with("-Dark"));
  return dark ? "dark" : "light";
}

GtkWindow* gtk_window(const Window& w) { return GTK_WINDOW(w.widget); }
GdkWindow* gdk_window(const Window& w) { return gtk_widget_get_window(w.widget); }
bool in_state(const Window& w, GdkWindowState state) { return (gdk_state(w) & state) != 0; }

// The window's state queries, each answered from what GTK and GDK report.
using StateQuery = Result<json> (*)(Window& w);
constexpr std::pair<std::string_view, StateQuery> kStateQueries[] = {
    {"scale_factor", [](Window& w) -> Result<json> { return json(scale_of(w)); }},
    {"inner_position",
     [](Window& w) -> Result<json> {
       int x = 0, y = 0;
       if (GdkWindow* gdk = gdk_window(w)) gdk_window_get_origin(gdk, &x, &y);
       return point(x * scale_of(w), y * scale_of(w));
     }},
    {"outer_position",
     [](Window& w) -> Result<json> {
       GdkRectangle frame{};
       if (GdkWindow* gdk = gdk_window(w)) gdk_window_get_frame_extents(gdk, &frame);
       return point(frame.x * scale_of(w), frame.y * scale_of(w));
     }},
    {"inner_size",
     [](Window& w) -> Result<json> {
       GdkWindow* gdk = gdk_window(w);
       const int width = gdk ? gdk_window_get_width(gdk) : 0;
       const int height = gdk ? gdk_window_get_height(gdk) : 0;
       return size(width * scale_of(w), height * scale_of(w));
     }},
    {"outer_size",
     [](Window& w) -> Result<json> {
       GdkRectangle frame{};
       if (GdkWindow* gdk = gdk_window(w)) gdk_window_get_frame_extents(gdk, &frame);
       return size(frame.width * scale_of(w), frame.height * scale_of(w));
     }},
    {"is_fullscreen",
     [](Window& w) -> Result<json> { return json(in_state(w, GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"is_minimized",
     [](Window& w) -> Result<json> { return json(in_state(w, GDK_WINDOW_STATE_ICONIFIED)); }},
    {"is_maximized",
     [](Window& w) -> Result<json> {
       return json(gtk_window_is_maximized(gtk_window(w)) != FALSE);
     }},
    {"is_focused",
     [](Window& w) -> Result<json> { return json(gtk_window_is_active(gtk_window(w)) != FALSE); }},
    {"is_decorated",
     [](Window& w) -> Result<json> {
       return json(gtk_window_get_decorated(gtk_window(w)) != FALSE);
     }},
    {"is_resizable",
     [](Window& w) -> Result<json> {
       return json(gtk_window_get_resizable(gtk_window(w)) != FALSE);
     }},
    // GTK offers maximising exactly to resizable windows.
    {"is_maximizable",
     [](Window& w) -> Result<json> {
       return json(gtk_window_get_resizable(gtk_window(w)) != FALSE);
     }},
    // GTK windows always keep the window manager's minimise action.
    {"is_minimizable", [](Window&) -> Result<json> { return json(true); }},
    {"is_closable",
     [](Window& w) -> Result<json> {
       return json(gtk_window_get_deletable(gtk_window(w)) != FALSE);
     }},
    {"is_visible",
     [](Window& w) -> Result<json> { return json(gtk_widget_is_visible(w.widget) != FALSE); }},
    {"is_enabled",
     [](Window& w) -> Result<json> { return json(gtk_widget_is_sensitive(w.widget) != FALSE); }},
    {"is_always_on_top",
     [](Window& w) -> Result<json> { return json(in_state(w, GDK_WINDOW_STATE_ABOVE)); }},
    {"title",
     [](Window& w) -> Result<json> {
       const char* title = gtk_window_get_title(gtk_window(w));
       return json(title ? title : "");
     }},
    {"theme", [](Window&) -> Result<json> { return json(theme_name()); }},
    {"current_monitor",
     [](Window& w) -> Result<json> {
       GdkWindow* gdk = gdk_window(w);
       return gdk ? monitor_json(gdk_display_get_monitor_at_window(display_of(w), gdk)) : nullptr;
     }},
    {"primary_monitor",
     [](Window& w) -> Result<json> { return monitor_json(primary_monitor(display_of(w))); }},
    {"available_monitors",
     [](Window& w) -> Result<json> {
       json result = json::array();
       GdkDisplay* display = display_of(w);
       for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
         result.push_back(monitor_json(gdk_display_get_monitor(display, i)));
       }
       return result;
     }},
    {"cursor_position",
     [](Window& w) -> Result<json> {
       int x = 0, y = 0;
       GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
       GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
       if (!pointer) return make_error("no pointer device");
       gdk_device_get_position(pointer, nullptr, &x, &y);
       return point(x * scale_of(w), y * scale_of(w));
     }},
    {"internal_toggle_maximize",
     [](Window& w) -> Result<json> {
       GtkWindow* gw = gtk_window(w);
       if (gtk_window_get_resizable(gw)) {
         if (gtk_window_is_maximized(gw)) {
           gtk_window_unmaximize(gw);
         } else {
           gtk_window_maximize(gw);
         }
       }
       return json(nullptr);
     }},
};

Result<Window*> target_webview(BuiltinCall& c) {
  // Each window holds one web view, labelled like its window.
  return window_arg(c, "label");
}

}  // namespace

bool run_window_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  if (name == "get_all_windows") {
    json labels = json::array();
    for (const Window& w : c.app.open_windows()) labels.push_back(w.label);
    c.out().resolve(labels.dump());
    return json(true);
  }
  if (name == "activity_name") return c.fail("activity_name is only available on Android");
  if (name == "scene_identifier") return c.fail("scene_identifier is only available on iOS");
  if (name == "monitor_from_point") {
    if (auto record = args::named_record(c.call.args, c.call.command, "x"); !record) {
      return c.fail(record.error());
    }
    auto px = args::required_number(c.call.args, c.call.command, "x");
    if (!px) return c.fail(px.error());
    auto py = args::required_number(c.call.args, c.call.command, "y");
    if (!py) return c.fail(py.error());
    const double xy[2] = {*px, *py};
    GdkDisplay* display = display_of(c.window);
    json found = nullptr;
    for (int i = 0; i < gdk_display_get_n_monitors(display) && found.is_null(); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      const int s = gdk_monitor_get_scale_factor(monitor);
      if (xy[0] >= area.x * s && xy[0] < (area.x + area.width) * s && xy[1] >= area.y * s &&
          xy[1] < (area.y + area.height) * s) {
        found = monitor_json(monitor);
      }
    }
    c.out().resolve(found.dump());
    return json(true);
  }
  // Only the state queries take a label; anything else is not a command of this group.
  const auto* query = std::find_if(std::begin(kStateQueries), std::end(kStateQueries),
                                   [&](const auto& q) { return q.first == name; });
  if (query == std::end(kStateQueries)) return false;
  auto window = window_arg(c, "label");
  if (!window) return c.fail(window.error());
  auto result = query->second(**window);
  if (!result) return c.fail(result.error());
  c.out().resolve(result->dump());
  return json(true);
}

bool run_webview_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  if (name == "get_all_webviews") {
    json views = json::array();
    for (const Window& w : c.app.open_windows()) {
      views.push_back({{"label", w.label}, {"windowLabel", w.label}});
    }
    c.out().resolve(views.dump());
    return json(true);
  }
  if (name != "webview_position" && name != "webview_size" && name != "internal_toggle_devtools") {
    return false;
  }
  auto found = target_webview(c);
  if (!found) return c.fail(found.error());
  Window& w = **found;
  GtkWidget* view = GTK_WIDGET(w.view);
  const int s = scale_of(w);
  if (name == "webview_position") {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(view, w.widget, 0, 0, &x, &y);
    c.out().resolve(point(x * s, y * s).dump());
  } else if (name == "webview_size") {
    c.out().resolve(
        size(gtk_widget_get_allocated_width(view) * s, gtk_widget_get_allocated_height(view) * s)
            .dump());
  } else {
    WebKitSettings* settings = webkit_web_view_get_settings(w.view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
    // The inspector has a web view of its own only while it is open.
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    c.out().resolve("null");
  }
  return json(true);
}

}  // namespace shell
