// The menu group's widgets: GTK menu bars and pop-up menus built from the menu model, and what a
// click on one of their items does.

#include "shell/runtime/commands/menu_view.h"

#include <nlohmann/json.hpp>

#include "shell/runtime/commands/image.h"
#include "shell/runtime/event_hub.h"
#include "shell/runtime/gdk_handles.h"

namespace shell {
namespace {

using menu::Item;
using menu::Kind;
using nlohmann::json;

constexpr int kIconSize = 16;

// What a shown item needs to know when it is clicked; owned by the item's signal connection.
struct ClickTarget {
  CommandServices* app;
  std::weak_ptr<Item> item;
  std::string window;
};

void run_role(CommandServices& app, Window& w, std::string_view role) {
  static constexpr std::pair<std::string_view, const char*> kEditing[] = {
      {"Undo", WEBKIT_EDITING_COMMAND_UNDO},   {"Redo", WEBKIT_EDITING_COMMAND_REDO},
      {"Cut", WEBKIT_EDITING_COMMAND_CUT},     {"Copy", WEBKIT_EDITING_COMMAND_COPY},
      {"Paste", WEBKIT_EDITING_COMMAND_PASTE}, {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  for (const auto& [name, command] : kEditing) {
    if (role == name) return webkit_web_view_execute_editing_command(w.view, command);
  }
  GtkWindow* gw = GTK_WINDOW(w.widget);
  if (role == "Minimize") {
    gtk_window_iconify(gw);
  } else if (role == "Maximize") {
    gtk_window_is_maximized(gw) ? gtk_window_unmaximize(gw) : gtk_window_maximize(gw);
  } else if (role == "Fullscreen") {
    GdkWindow* gdk = gtk_widget_get_window(w.widget);
    const bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
    full ? gtk_window_unfullscreen(gw) : gtk_window_fullscreen(gw);
  } else if (role == "CloseWindow") {
    gtk_window_close(gw);
  } else if (role == "Quit") {
    app.quit(0);
  }
}

void on_activate(GtkMenuItem* widget, gpointer data) {
  auto* target = static_cast<ClickTarget*>(data);
  std::shared_ptr<Item> item = target->item.lock();
  Window* w = target->app->find_window(target->window);
  if (!item || !w) return;
  if (item->kind == Kind::Check) {
    item->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
  }
  if (item->kind == Kind::Predefined) return run_role(*target->app, *w, item->predefined);
  target->app->event_hub().emit("menu://click", json{{"id", item->id}}.dump(), w->label);
}

GtkWidget* icon_widget(const Image& icon) {
  GObjectPtr<GdkPixbuf> full = pixbuf_from_rgba(icon.rgba, icon.width, icon.height);
  GObjectPtr<GdkPixbuf> scaled(
      gdk_pixbuf_scale_simple(full.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
  return gtk_image_new_from_pixbuf(scaled.get());
}

void fill(CommandServices& app, Window& w, GtkMenuShell* shell, const Item& menu, bool in_bar);

GtkWidget* build(CommandServices& app, Window& w, const std::shared_ptr<Item>& item, bool in_bar) {
  if (item->kind == Kind::Predefined && item->predefined == "Separator") {
    return gtk_separator_menu_item_new();
  }
  GtkWidget* widget = nullptr;
  GtkWidget* label = gtk_accel_label_new(item->text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  if (item->kind == Kind::Check) {
    widget = gtk_check_menu_item_new();
    // Set before the click handler is connected: setting the state activates the item.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->checked);
  } else {
    widget = gtk_menu_item_new();
  }
  if (item->kind == Kind::Icon && item->icon) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(row), icon_widget(*item->icon), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(widget), row);
  } else {
    gtk_container_add(GTK_CONTAINER(widget), label);
  }
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
  gtk_widget_set_sensitive(widget, item->enabled);

  if (item->kind == Kind::Submenu) {
    GtkWidget* sub = gtk_menu_new();
    fill(app, w, GTK_MENU_SHELL(sub), *item, in_bar);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
    return widget;
  }
  if (item->accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    if (auto accel = menu::gtk_accelerator(*item->accelerator); accel) {
      gtk_accelerator_parse(accel->c_str(), &key, &mods);
    }
    if (key && in_bar) {
      // Only a menu bar's shortcuts act; a pop-up menu shows them.
      gtk_widget_add_accelerator(widget, "activate", w.accelerators.get(), key, mods,
                                 GTK_ACCEL_VISIBLE);
    } else if (key) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
  }
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), new ClickTarget{&app, item, w.label},
      [](gpointer data, GClosure*) { delete static_cast<ClickTarget*>(data); }, GConnectFlags(0));
  return widget;
}

void fill(CommandServices& app, Window& w, GtkMenuShell* shell, const Item& menu, bool in_bar) {
  for (const auto& child : menu.items) gtk_menu_shell_append(shell, build(app, w, child, in_bar));
}

// The menu a window shows as its menu bar, and the bar built from it. Held on the window's
// widget, so both go with the window.
struct WindowMenu {
  std::shared_ptr<Item> model;
  GtkWidget* bar = nullptr;
};
constexpr char kWindowMenu[] = "shell-window-menu";

WindowMenu& window_menu(Window& w) {
  auto* held = static_cast<WindowMenu*>(g_object_get_data(G_OBJECT(w.widget), kWindowMenu));
  if (held) return *held;
  held = new WindowMenu;
  g_object_set_data_full(G_OBJECT(w.widget), kWindowMenu, held,
                         [](gpointer m) { delete static_cast<WindowMenu*>(m); });
  return *held;
}

// Builds the window's menu bar anew from its menu model (or removes it).
void render_window_menu(CommandServices& app, Window& w) {
  WindowMenu& shown = window_menu(w);
  if (shown.bar) {
    gtk_widget_destroy(shown.bar);
    shown.bar = nullptr;
  }
  if (!shown.model) return;
  shown.bar = gtk_menu_bar_new();
  fill(app, w, GTK_MENU_SHELL(shown.bar), *shown.model, true);
  gtk_box_pack_start(GTK_BOX(w.box), shown.bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(w.box), shown.bar, 0);
  gtk_widget_show_all(shown.bar);
}

}  // namespace

void set_window_menu(CommandServices& app, Window& w, std::shared_ptr<Item> menu) {
  window_menu(w).model = std::move(menu);
  render_window_menu(app, w);
}

void refresh_menus(CommandServices& app, const Item& item) {
  for (Window& w : app.open_windows()) {
    const auto* shown =
        static_cast<WindowMenu*>(g_object_get_data(G_OBJECT(w.widget), kWindowMenu));
    if (shown && shown->model && shown->model->contains(item)) render_window_menu(app, w);
  }
}

void popup_menu(CommandServices& app, Window& w, const Item& model,
                std::optional<std::pair<double, double>> at) {
  GtkWidget* menu = gtk_menu_new();
  fill(app, w, GTK_MENU_SHELL(menu), model, false);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(w.view), nullptr);
  gtk_widget_show_all(menu);
  // The menu is deactivated before the chosen item is activated, so it goes only once GTK is
  // done with the click.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         [](gpointer m) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(m));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.view));
  if (!gdk) return;
  // A call from page script comes with no input event, but GTK needs one to grab the pointer
  // for the menu (else a click elsewhere does not close it): a press at the spot stands in.
  GdkEventPtr trigger(gdk_event_new(GDK_BUTTON_PRESS));
  trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  if (at) trigger->button.x = at->first, trigger->button.y = at->second;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  if (seat && gdk_seat_get_pointer(seat)) {
    gdk_event_set_device(trigger.get(), gdk_seat_get_pointer(seat));
  }
  if (at) {
    const GdkRectangle rect{static_cast<int>(at->first), static_cast<int>(at->second), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger.get());
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger.get());
  }
}

}  // namespace shell
