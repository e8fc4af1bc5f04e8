// The menu group: menus and items built by page script, shown as a window's menu bar above its
// web view or as a pop-up menu. A click on an item reaches page script as the event
// "menu://click" with the item's id, sent to the window that showed the menu.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/runtime/args.h"
#include "shell/runtime/commands/builtin.h"
#include "shell/runtime/commands/json_args.h"
#include "shell/runtime/commands/menu_model.h"

namespace shell {
namespace {

using menu::Item;
using menu::Kind;
using nlohmann::json;

constexpr int kIconSize = 16;

// What a shown item needs to know when it is clicked; owned by the item's signal connection.
struct ClickTarget {
  App::Impl* app;
  std::weak_ptr<Item> item;
  std::string window;
};

Window* window_by_label(App::Impl& app, std::string_view label) {
  for (Window& w : app.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

void run_role(App::Impl& app, Window& w, std::string_view role) {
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
  Window* w = window_by_label(*target->app, target->window);
  if (!item || !w) return;
  if (item->kind == Kind::Check) {
    item->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
  }
  if (item->kind == Kind::Predefined) return run_role(*target->app, *w, item->predefined);
  target->app->events.emit("menu://click", json{{"id", item->id}}.dump(), w->label);
}

GtkWidget* icon_widget(const Image& icon) {
  GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GObjectPtr<GdkPixbuf> full(
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  g_bytes_unref(pixels);
  GObjectPtr<GdkPixbuf> scaled(
      gdk_pixbuf_scale_simple(full.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
  return gtk_image_new_from_pixbuf(scaled.get());
}

void fill(App::Impl& app, Window& w, GtkMenuShell* shell, const Item& menu, bool in_bar);

GtkWidget* build(App::Impl& app, Window& w, const std::shared_ptr<Item>& item, bool in_bar) {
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

void fill(App::Impl& app, Window& w, GtkMenuShell* shell, const Item& menu, bool in_bar) {
  for (const auto& child : menu.items) gtk_menu_shell_append(shell, build(app, w, child, in_bar));
}

// Every installed menu bar that shows `item` is rebuilt.
void refresh(App::Impl& app, const Item& item) {
  for (Window& w : app.windows) {
    if (w.menu && w.menu->contains(item)) render_window_menu(w);
  }
}

json describe(const Item& item) {
  return json::array({item.rid, item.id, menu::kind_name(item.kind)});
}

std::shared_ptr<Item> make_item(Kind kind, std::string text) {
  auto item = std::make_shared<Item>();
  item->kind = kind;
  item->text = std::move(text);
  return item;
}

std::uint64_t hold(BuiltinCall& c, const std::shared_ptr<Item>& item) {
  const std::uint64_t rid = c.app.resources.add(c.document, c.window.label, item);
  if (item->id.empty()) item->id = std::to_string(rid);
  return rid;
}

Result<std::shared_ptr<Item>> item_arg(BuiltinCall& c, const json& record, std::string_view key) {
  auto rid = args::required_id(record, c.call.command, key);
  if (!rid) return make_error(rid.error());
  return c.app.resources.get<Item>(c.document, *rid, "a menu item");
}

Result<std::vector<std::shared_ptr<Item>>> item_list(BuiltinCall& c, const json& record,
                                                     const Item& into) {
  auto found = record.find("items");
  if (found == record.end()) {
    return make_error(
        args::invalid(c.call.command, "items",
                      "command " + std::string(c.call.command) + " missing required key items"));
  }
  const json list = found->is_array() ? *found : json::array({*found});
  std::vector<std::shared_ptr<Item>> out;
  for (const json& entry : list) {
    auto item = item_arg(c, json{{"items", entry}}, "items");
    if (!item) return make_error(item.error());
    if ((*item)->kind == Kind::Menu) return make_error("a menu cannot be put inside another menu");
    if ((*item)->contains(into)) return make_error("a menu cannot be put inside itself");
    out.push_back(*item);
  }
  return out;
}

// Creates an item of `kind` from the options record of "new".
Result<std::shared_ptr<Item>> create(BuiltinCall& c, Kind kind, const json& options) {
  const std::string_view cmd = c.call.command;
  auto item = std::make_shared<Item>();
  item->kind = kind;
  auto id = args::optional_text(options, cmd, "id");
  if (!id) return make_error(id.error());
  item->id = id->value_or("");
  auto text = args::optional_text(options, cmd, "text");
  if (!text) return make_error(text.error());
  item->text = text->value_or("");
  auto enabled = args::optional_bool(options, cmd, "enabled");
  if (!enabled) return make_error(enabled.error());
  item->enabled = enabled->value_or(true);
  auto checked = args::optional_bool(options, cmd, "checked");
  if (!checked) return make_error(checked.error());
  item->checked = checked->value_or(false);
  auto accel = args::optional_text(options, cmd, "accelerator");
  if (!accel) return make_error(accel.error());
  if (*accel) {
    if (auto valid = menu::gtk_accelerator(**accel); !valid) return make_error(valid.error());
    item->accelerator = *accel;
  }
  if (options.contains("icon") && !options["icon"].is_null()) {
    auto icon = args::required_id(options, cmd, "icon");
    if (!icon) return make_error(icon.error());
    auto image = c.app.resources.get<Image>(c.document, *icon, "an image");
    if (!image) return make_error(image.error());
    item->icon = *image;
  }
  if (kind == Kind::Predefined) {
    auto role = options.find("item");
    if (role == options.end() || !role->is_string() ||
        !menu::is_predefined_role(role->get<std::string>())) {
      // The role as the page wrote it: a name unquoted, anything else as its JSON text.
      const std::string given = role == options.end() ? std::string("(none)")
                                : role->is_string()   ? role->get<std::string>()
                                                      : role->dump();
      return make_error("unknown predefined menu item " + given);
    }
    item->predefined = role->get<std::string>();
    if (item->text.empty()) item->text = menu::predefined_text(item->predefined);
  }
  if (item->holds_items() && options.contains("items")) {
    auto children = item_list(c, options, *item);
    if (!children) return make_error(children.error());
    item->items = std::move(children).value();
  }
  return item;
}

std::shared_ptr<Item> default_menu(BuiltinCall& c) {
  auto menu = make_item(Kind::Menu, "");
  auto add = [&](const std::shared_ptr<Item>& into, const std::string& role) {
    auto item = make_item(Kind::Predefined, menu::predefined_text(role));
    item->predefined = role;
    hold(c, item);
    into->items.push_back(item);
  };
  auto edit = make_item(Kind::Submenu, "Edit");
  for (const char* role : {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"}) {
    add(edit, role);
  }
  auto window = make_item(Kind::Submenu, "Window");
  for (const char* role : {"Minimize", "Maximize", "Separator", "CloseWindow"}) add(window, role);
  hold(c, edit);
  hold(c, window);
  menu->items = {edit, window};
  hold(c, menu);
  return menu;
}

void popup(App::Impl& app, Window& w, const Item& model,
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
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  if (at) trigger->button.x = at->first, trigger->button.y = at->second;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  if (seat && gdk_seat_get_pointer(seat)) gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
  if (at) {
    const GdkRectangle rect{static_cast<int>(at->first), static_cast<int>(at->second), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
  }
  gdk_event_free(trigger);
}

}  // namespace

void render_window_menu(Window& w) {
  if (w.menu_bar) {
    gtk_widget_destroy(w.menu_bar);
    w.menu_bar = nullptr;
  }
  if (!w.menu) return;
  w.menu_bar = gtk_menu_bar_new();
  fill(*w.app, w, GTK_MENU_SHELL(w.menu_bar), *w.menu, true);
  gtk_box_pack_start(GTK_BOX(w.box), w.menu_bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(w.box), w.menu_bar, 0);
  gtk_widget_show_all(w.menu_bar);
}

bool run_menu_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  const std::string_view cmd = c.call.command;
  if (name == "set_as_windows_menu_for_nsapp" || name == "set_as_help_menu_for_nsapp") {
    return c.fail(std::string(name) + " is only available on macOS");
  }
  auto record = args::record(c.call.args, cmd, "rid");
  if (!record) return c.fail(record.error());
  const json& r = *record;

  if (name == "new") {
    auto kind_name = args::optional_string(c.call.args, cmd, "kind");
    if (!kind_name) return c.fail(kind_name.error());
    const auto kind = menu::parse_kind(kind_name->value_or("MenuItem"));
    if (!kind) return c.fail("unknown menu item kind `" + kind_name->value_or("") + "`");
    const json options =
        r.contains("options") && r["options"].is_object() ? r["options"] : json::object();
    auto item = create(c, *kind, options);
    if (!item) return c.fail(item.error());
    hold(c, *item);
    c.out().resolve(json::array({(*item)->rid, (*item)->id}).dump());
    return true;
  }
  if (name == "create_default") {
    auto menu = default_menu(c);
    c.out().resolve(json::array({menu->rid, menu->id}).dump());
    return true;
  }

  static constexpr std::string_view kKnown[] = {
      "append",     "prepend",     "insert",     "remove",          "remove_at",
      "items",      "get",         "popup",      "set_as_app_menu", "set_as_window_menu",
      "text",       "set_text",    "is_enabled", "set_enabled",     "set_accelerator",
      "is_checked", "set_checked", "set_icon"};
  if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) return false;
  auto target = item_arg(c, r, "rid");
  if (!target) return c.fail(target.error());
  Item& item = **target;
  const auto need_menu = [&] { return item.holds_items(); };
  json result = nullptr;

  if (name == "append" || name == "prepend" || name == "insert") {
    if (!need_menu()) return c.fail("resource " + std::to_string(item.rid) + " is not a menu");
    auto children = item_list(c, r, item);
    if (!children) return c.fail(children.error());
    std::size_t at = name == "prepend" ? 0 : item.items.size();
    if (name == "insert") {
      auto position = args::required_u64(c.call.args, cmd, "position");
      if (!position) return c.fail(position.error());
      at = std::min<std::uint64_t>(*position, item.items.size());
    }
    item.items.insert(item.items.begin() + static_cast<std::ptrdiff_t>(at), children->begin(),
                      children->end());
    refresh(c.app, item);
  } else if (name == "remove" || name == "remove_at") {
    if (!need_menu()) return c.fail("resource " + std::to_string(item.rid) + " is not a menu");
    std::size_t index = item.items.size();
    if (name == "remove") {
      auto child = item_arg(c, r, "item");
      if (!child) return c.fail(child.error());
      for (std::size_t i = 0; i < item.items.size(); ++i) {
        if (item.items[i] == *child) index = i;
      }
      if (index == item.items.size()) return c.fail("the item is not in this menu");
    } else {
      auto position = args::required_u64(c.call.args, cmd, "position");
      if (!position) return c.fail(position.error());
      if (*position < item.items.size()) index = *position;
    }
    if (index < item.items.size()) {
      result = describe(*item.items[index]);
      item.items.erase(item.items.begin() + static_cast<std::ptrdiff_t>(index));
      refresh(c.app, item);
    }
    if (name == "remove") result = nullptr;
  } else if (name == "items") {
    if (!need_menu()) return c.fail("resource " + std::to_string(item.rid) + " is not a menu");
    result = json::array();
    for (const auto& child : item.items) result.push_back(describe(*child));
  } else if (name == "get") {
    auto id = args::required_string(c.call.args, cmd, "id");
    if (!id) return c.fail(id.error());
    auto found = item.find(*id);
    result = found ? describe(*found) : json(nullptr);
  } else if (name == "popup" || name == "set_as_window_menu" || name == "set_as_app_menu") {
    if (item.kind != Kind::Menu)
      return c.fail("resource " + std::to_string(item.rid) + " is not a menu");
    auto label = args::optional_string(c.call.args, cmd, "window");
    if (!label) return c.fail(label.error());
    Window* w = *label ? window_by_label(c.app, **label) : &c.window;
    if (!w) return c.fail("window `" + **label + "` not found");
    auto shared = *target;
    if (name == "popup") {
      auto at = args::optional_point(r, cmd, "at");
      if (!at) return c.fail(at.error());
      popup(c.app, *w, item, *at);
    } else if (name == "set_as_window_menu") {
      w->menu = shared;
      render_window_menu(*w);
    } else {
      // Linux has no application-wide menu: every window shows it as its menu bar.
      for (Window& each : c.app.windows) {
        each.menu = shared;
        render_window_menu(each);
      }
    }
  } else if (name == "text") {
    result = item.text;
  } else if (name == "set_text") {
    auto text = args::required_string(c.call.args, cmd, "text");
    if (!text) return c.fail(text.error());
    item.text = *text;
    refresh(c.app, item);
  } else if (name == "is_enabled") {
    result = item.enabled;
  } else if (name == "set_enabled" || name == "set_checked") {
    const char* key = name == "set_enabled" ? "enabled" : "checked";
    auto value = args::optional_bool(r, cmd, key);
    if (!value) return c.fail(value.error());
    if (!*value) {
      return c.fail(
          args::invalid(cmd, key, "command " + std::string(cmd) + " missing required key " + key));
    }
    if (name == "set_checked" && item.kind != Kind::Check) {
      return c.fail("resource " + std::to_string(item.rid) + " is not a check item");
    }
    (name == "set_enabled" ? item.enabled : item.checked) = **value;
    refresh(c.app, item);
  } else if (name == "is_checked") {
    if (item.kind != Kind::Check)
      return c.fail("resource " + std::to_string(item.rid) + " is not a check item");
    result = item.checked;
  } else if (name == "set_accelerator") {
    auto accel = args::optional_string(c.call.args, cmd, "accelerator");
    if (!accel) return c.fail(accel.error());
    if (*accel) {
      if (auto ok = menu::gtk_accelerator(**accel); !ok) return c.fail(ok.error());
    }
    item.accelerator = *accel;
    refresh(c.app, item);
  } else if (name == "set_icon") {
    if (item.kind != Kind::Icon)
      return c.fail("resource " + std::to_string(item.rid) + " is not an icon item");
    auto icon = args::optional_u64(c.call.args, cmd, "icon");
    if (!icon) return c.fail(icon.error());
    std::shared_ptr<Image> image;
    if (*icon) {
      auto found = c.app.resources.get<Image>(c.document, **icon, "an image");
      if (!found) return c.fail(found.error());
      image = *found;
    }
    item.icon = image;
    refresh(c.app, item);
  }
  c.out().resolve(result.dump());
  return true;
}

}  // namespace shell
