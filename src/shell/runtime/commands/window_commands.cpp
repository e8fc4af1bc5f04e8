// Window and web view queries, read from GTK and GDK. Positions and sizes are in physical pixels:
// GTK's logical pixels times the window's scale factor.

#include <nlohmann/json.hpp>

#include "shell/runtime/args.h"
#include "shell/runtime/commands/builtin.h"

namespace shell {
namespace {

using nlohmann::json;

// The window named by the optional `label`, else the calling window.
Result<Window*> target_window(BuiltinCall& c) {
  auto label = args::optional_string(c.call.args, c.call.command, "label");
  if (!label) return make_error(label.error());
  if (!*label) return &c.window;
  for (Window& w : c.app.windows) {
    if (w.label == **label) return &w;
  }
  return make_error("window `" + **label + "` not found");
}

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

bool answer_state(BuiltinCall& c, Window& w) {
  const std::string_view name = c.name;
  GtkWindow* gw = GTK_WINDOW(w.widget);
  const int s = scale_of(w);
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  json result;
  if (name == "scale_factor") {
    result = s;
  } else if (name == "inner_position") {
    int x = 0, y = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    result = point(x * s, y * s);
  } else if (name == "outer_position" || name == "outer_size") {
    GdkRectangle frame{};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    result = name == "outer_position" ? point(frame.x * s, frame.y * s)
                                      : size(frame.width * s, frame.height * s);
  } else if (name == "inner_size") {
    const int width = gdk ? gdk_window_get_width(gdk) : 0;
    const int height = gdk ? gdk_window_get_height(gdk) : 0;
    result = size(width * s, height * s);
  } else if (name == "is_fullscreen") {
    result = (gdk_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  } else if (name == "is_minimized") {
    result = (gdk_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  } else if (name == "is_maximized") {
    result = gtk_window_is_maximized(gw) != FALSE;
  } else if (name == "is_focused") {
    result = gtk_window_is_active(gw) != FALSE;
  } else if (name == "is_decorated") {
    result = gtk_window_get_decorated(gw) != FALSE;
  } else if (name == "is_resizable" || name == "is_maximizable") {
    // GTK offers maximising exactly to resizable windows.
    result = gtk_window_get_resizable(gw) != FALSE;
  } else if (name == "is_minimizable") {
    // GTK windows always keep the window manager's minimise action.
    result = true;
  } else if (name == "is_closable") {
    result = gtk_window_get_deletable(gw) != FALSE;
  } else if (name == "is_visible") {
    result = gtk_widget_is_visible(w.widget) != FALSE;
  } else if (name == "is_enabled") {
    result = gtk_widget_is_sensitive(w.widget) != FALSE;
  } else if (name == "is_always_on_top") {
    result = (gdk_state(w) & GDK_WINDOW_STATE_ABOVE) != 0;
  } else if (name == "title") {
    const char* title = gtk_window_get_title(gw);
    result = title ? title : "";
  } else if (name == "theme") {
    result = theme_name();
  } else if (name == "current_monitor") {
    result = gdk ? monitor_json(gdk_display_get_monitor_at_window(display_of(w), gdk)) : nullptr;
  } else if (name == "primary_monitor") {
    result = monitor_json(primary_monitor(display_of(w)));
  } else if (name == "available_monitors") {
    result = json::array();
    GdkDisplay* display = display_of(w);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      result.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
  } else if (name == "cursor_position") {
    int x = 0, y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return c.fail("no pointer device");
    gdk_device_get_position(pointer, nullptr, &x, &y);
    result = point(x * s, y * s);
  } else if (name == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(gw)) {
      if (gtk_window_is_maximized(gw)) {
        gtk_window_unmaximize(gw);
      } else {
        gtk_window_maximize(gw);
      }
    }
    result = nullptr;
  } else {
    return false;
  }
  c.out().resolve(result.dump());
  return true;
}

Result<Window*> target_webview(BuiltinCall& c) {
  // Each window holds one web view, labelled like its window.
  return target_window(c);
}

}  // namespace

bool run_window_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  if (name == "get_all_windows") {
    json labels = json::array();
    for (const Window& w : c.app.windows) labels.push_back(w.label);
    c.out().resolve(labels.dump());
    return true;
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
    return true;
  }
  auto window = target_window(c);
  if (!window) {
    // Only the state queries take a label; anything else is not a command of this group.
    static constexpr std::string_view kQueries[] = {"scale_factor",
                                                    "inner_position",
                                                    "outer_position",
                                                    "inner_size",
                                                    "outer_size",
                                                    "is_fullscreen",
                                                    "is_minimized",
                                                    "is_maximized",
                                                    "is_focused",
                                                    "is_decorated",
                                                    "is_resizable",
                                                    "is_maximizable",
                                                    "is_minimizable",
                                                    "is_closable",
                                                    "is_visible",
                                                    "is_enabled",
                                                    "is_always_on_top",
                                                    "title",
                                                    "theme",
                                                    "current_monitor",
                                                    "primary_monitor",
                                                    "available_monitors",
                                                    "cursor_position",
                                                    "internal_toggle_maximize"};
    for (std::string_view q : kQueries) {
      if (q == name) return c.fail(window.error());
    }
    return false;
  }
  return answer_state(c, **window);
}

bool run_webview_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  if (name == "get_all_webviews") {
    json views = json::array();
    for (const Window& w : c.app.windows) {
      views.push_back({{"label", w.label}, {"windowLabel", w.label}});
    }
    c.out().resolve(views.dump());
    return true;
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
  return true;
}

}  // namespace shell
