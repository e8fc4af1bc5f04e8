// The menu group's commands: menus and items built by page script and held by its document, and
// where they are shown (menu_view.h builds the widgets).

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/runtime/args.h"
#include "shell/runtime/commands/builtin.h"
#include "shell/runtime/commands/menu_model.h"
#include "shell/runtime/commands/menu_view.h"

namespace shell {
namespace {

using menu::Item;
using menu::Kind;
using nlohmann::json;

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
  const std::uint64_t rid = c.app.resource_table().add(c.document, c.window.label, item);
  if (item->id.empty()) item->id = std::to_string(rid);
  return rid;
}

std::string not_a(const Item& item, std::string_view what) {
  return ResourceTable::not_a(item.rid, what);
}

Result<std::shared_ptr<Item>> held_item(BuiltinCall& c, std::uint64_t rid) {
  return c.app.resource_table().get<Item>(c.document, rid, "a menu item");
}

Result<std::shared_ptr<Item>> item_arg(BuiltinCall& c, const ArgRecord& record,
                                       std::string_view key) {
  auto rid = args::required_u64(record, c.call.command, key);
  if (!rid) return make_error(rid.error());
  return held_item(c, *rid);
}

// The items under "items": one id or an array of them.
Result<std::vector<std::shared_ptr<Item>>> item_list(BuiltinCall& c, const ArgRecord& record,
                                                     const Item& into) {
  const std::string_view cmd = c.call.command;
  auto found = record.get("items");
  if (!found) return make_error(args::missing(cmd, "items"));
  std::vector<ArgValue> entries;
  if (found->kind == ArgValue::Kind::Array) {
    for (std::size_t i = 0; i < found->nested->size(); ++i) {
      if (auto entry = found->nested->at(i)) entries.push_back(std::move(*entry));
    }
  } else {
    entries.push_back(std::move(*found));
  }
  std::vector<std::shared_ptr<Item>> out;
  for (const ArgValue& entry : entries) {
    auto rid = args::unsigned_value(entry, cmd, "items");
    if (!rid) return make_error(rid.error());
    auto item = held_item(c, *rid);
    if (!item) return make_error(item.error());
    if ((*item)->kind == Kind::Menu) return make_error("a menu cannot be put inside another menu");
    if ((*item)->contains(into)) return make_error("a menu cannot be put inside itself");
    out.push_back(*item);
  }
  return out;
}

// Creates an item of `kind` from the options record of "new".
Result<std::shared_ptr<Item>> create(BuiltinCall& c, Kind kind, const ArgRecord& options) {
  const std::string_view cmd = c.call.command;
  auto item = std::make_shared<Item>();
  item->kind = kind;
  auto id = args::optional_string(options, cmd, "id");
  if (!id) return make_error(id.error());
  item->id = id->value_or("");
  auto text = args::optional_string(options, cmd, "text");
  if (!text) return make_error(text.error());
  item->text = text->value_or("");
  auto enabled = args::optional_bool(options, cmd, "enabled");
  if (!enabled) return make_error(enabled.error());
  item->enabled = enabled->value_or(true);
  auto checked = args::optional_bool(options, cmd, "checked");
  if (!checked) return make_error(checked.error());
  item->checked = checked->value_or(false);
  auto accel = args::optional_string(options, cmd, "accelerator");
  if (!accel) return make_error(accel.error());
  if (*accel) {
    if (auto valid = menu::gtk_accelerator(**accel); !valid) return make_error(valid.error());
    item->accelerator = *accel;
  }
  auto icon = args::optional_u64(options, cmd, "icon");
  if (!icon) return make_error(icon.error());
  if (*icon) {
    auto image = c.app.resource_table().get<Image>(c.document, **icon, "an image");
    if (!image) return make_error(image.error());
    item->icon = *image;
  }
  if (kind == Kind::Predefined) {
    auto role = options.get("item");
    const bool named = role && role->kind == ArgValue::Kind::String;
    if (!named || !menu::is_predefined_role(role->string)) {
      // The role as the page wrote it: a name unquoted, anything else as its JSON text.
      const std::string given = !role   ? std::string("(none)")
                                : named ? role->string
                                        : options.json_text("item").value_or("null");
      return make_error("unknown predefined menu item " + given);
    }
    item->predefined = role->string;
    if (item->text.empty()) item->text = menu::predefined_text(item->predefined);
  }
  if (item->holds_items() && options.get("items")) {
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

// The commands that act on a held item, under "rid".
using ItemRunner = Result<json> (*)(BuiltinCall& c, const std::shared_ptr<Item>& item);

Result<json> insert_items(BuiltinCall& c, const std::shared_ptr<Item>& menu) {
  auto children = item_list(c, c.call.args, *menu);
  if (!children) return make_error(children.error());
  std::size_t at = c.name == "prepend" ? 0 : menu->items.size();
  if (c.name == "insert") {
    auto position = args::required_u64(c.call.args, c.call.command, "position");
    if (!position) return make_error(position.error());
    at = std::min<std::uint64_t>(*position, menu->items.size());
  }
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), children->begin(),
                     children->end());
  refresh_menus(c.app, *menu);
  return json(nullptr);
}

// "remove" takes the item and answers null; "remove_at" takes a position and answers the item
// that was there, or null past the end.
Result<json> remove_item(BuiltinCall& c, const std::shared_ptr<Item>& menu) {
  std::size_t index = menu->items.size();
  if (c.name == "remove") {
    auto child = item_arg(c, c.call.args, "item");
    if (!child) return make_error(child.error());
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
      if (menu->items[i] == *child) index = i;
    }
    if (index == menu->items.size()) return make_error("the item is not in this menu");
  } else {
    auto position = args::required_u64(c.call.args, c.call.command, "position");
    if (!position) return make_error(position.error());
    if (*position < menu->items.size()) index = *position;
  }
  json result = nullptr;
  if (index < menu->items.size()) {
    result = describe(*menu->items[index]);
    menu->items.erase(menu->items.begin() + static_cast<std::ptrdiff_t>(index));
    refresh_menus(c.app, *menu);
  }
  return c.name == "remove" ? json(nullptr) : result;
}

Result<json> list_items(BuiltinCall&, const std::shared_ptr<Item>& menu) {
  json result = json::array();
  for (const auto& child : menu->items) result.push_back(describe(*child));
  return result;
}

Result<json> find_item(BuiltinCall& c, const std::shared_ptr<Item>& item) {
  auto id = args::required_string(c.call.args, c.call.command, "id");
  if (!id) return make_error(id.error());
  auto found = item->find(*id);
  return found ? describe(*found) : json(nullptr);
}

Result<json> show_menu(BuiltinCall& c, const std::shared_ptr<Item>& menu) {
  auto found = window_arg(c, "window");
  if (!found) return make_error(found.error());
  Window& w = **found;
  if (c.name == "popup") {
    auto at = args::optional_point(c.call.args, c.call.command, "at");
    if (!at) return make_error(at.error());
    popup_menu(c.app, w, *menu, *at);
  } else if (c.name == "set_as_window_menu") {
    set_window_menu(c.app, w, menu);
  } else {
    // Linux has no application-wide menu: every window shows it as its menu bar.
    for (Window& each : c.app.open_windows()) {
      set_window_menu(c.app, each, menu);
    }
  }
  return json(nullptr);
}

Result<json> set_text(BuiltinCall& c, const std::shared_ptr<Item>& item) {
  auto text = args::required_string(c.call.args, c.call.command, "text");
  if (!text) return make_error(text.error());
  item->text = *text;
  refresh_menus(c.app, *item);
  return json(nullptr);
}

// "set_enabled" and "set_checked": the flag is decoded before the item's kind is judged.
Result<json> set_flag(BuiltinCall& c, const std::shared_ptr<Item>& item) {
  const bool enabled = c.name == "set_enabled";
  const char* key = enabled ? "enabled" : "checked";
  auto value = args::optional_bool(c.call.args, c.call.command, key);
  if (!value) return make_error(value.error());
  if (!*value) return make_error(args::missing(c.call.command, key));
  if (!enabled && item->kind != Kind::Check) return make_error(not_a(*item, "a check item"));
  (enabled ? item->enabled : item->checked) = **value;
  refresh_menus(c.app, *item);
  return json(nullptr);
}

Result<json> set_accelerator(BuiltinCall& c, const std::shared_ptr<Item>& item) {
  auto accel = args::optional_string(c.call.args, c.call.command, "accelerator");
  if (!accel) return make_error(accel.error());
  if (*accel) {
    if (auto ok = menu::gtk_accelerator(**accel); !ok) return make_error(ok.error());
  }
  item->accelerator = *accel;
  refresh_menus(c.app, *item);
  return json(nullptr);
}

Result<json> set_icon(BuiltinCall& c, const std::shared_ptr<Item>& item) {
  auto icon = args::optional_u64(c.call.args, c.call.command, "icon");
  if (!icon) return make_error(icon.error());
  std::shared_ptr<Image> image;
  if (*icon) {
    auto found = c.app.resource_table().get<Image>(c.document, **icon, "an image");
    if (!found) return make_error(found.error());
    image = *found;
  }
  item->icon = image;
  refresh_menus(c.app, *item);
  return json(nullptr);
}

// What a command asks of its item before anything else is read.
enum class Needs { Any, Items, Menu, Check, Icon };

struct ItemCommand {
  std::string_view name;
  Needs needs;
  ItemRunner run;
};

constexpr ItemCommand kItemCommands[] = {
    {"append", Needs::Items, insert_items},
    {"prepend", Needs::Items, insert_items},
    {"insert", Needs::Items, insert_items},
    {"remove", Needs::Items, remove_item},
    {"remove_at", Needs::Items, remove_item},
    {"items", Needs::Items, list_items},
    {"get", Needs::Any, find_item},
    {"popup", Needs::Menu, show_menu},
    {"set_as_window_menu", Needs::Menu, show_menu},
    {"set_as_app_menu", Needs::Menu, show_menu},
    {"text", Needs::Any,
     [](BuiltinCall&, const std::shared_ptr<Item>& item) -> Result<json> {
       return json(item->text);
     }},
    {"set_text", Needs::Any, set_text},
    {"is_enabled", Needs::Any,
     [](BuiltinCall&, const std::shared_ptr<Item>& item) -> Result<json> {
       return json(item->enabled);
     }},
    {"set_enabled", Needs::Any, set_flag},
    {"is_checked", Needs::Check,
     [](BuiltinCall&, const std::shared_ptr<Item>& item) -> Result<json> {
       return json(item->checked);
     }},
    {"set_checked", Needs::Any, set_flag},
    {"set_accelerator", Needs::Any, set_accelerator},
    {"set_icon", Needs::Icon, set_icon},
};

// The refusal for an item that is not what `needs` asks; empty when it is.
std::string refusal(const Item& item, Needs needs) {
  switch (needs) {
    case Needs::Any:
      return "";
    case Needs::Items:
      return item.holds_items() ? "" : not_a(item, "a menu");
    case Needs::Menu:
      return item.kind == Kind::Menu ? "" : not_a(item, "a menu");
    case Needs::Check:
      return item.kind == Kind::Check ? "" : not_a(item, "a check item");
    case Needs::Icon:
      return item.kind == Kind::Icon ? "" : not_a(item, "an icon item");
  }
  return "";
}

Result<json> new_item(BuiltinCall& c) {
  const ArgRecord& r = c.call.args;
  auto kind_name = args::optional_string(r, c.call.command, "kind");
  if (!kind_name) return make_error(kind_name.error());
  const auto kind = menu::parse_kind(kind_name->value_or("MenuItem"));
  if (!kind) return make_error("unknown menu item kind `" + kind_name->value_or("") + "`");
  // Options of another kind than a record are no options.
  static const JsonArgs kNoOptions(json::object());
  const auto options = r.get("options");
  const bool given = options && options->kind == ArgValue::Kind::Object;
  auto item = create(c, *kind, given ? *options->nested : kNoOptions);
  if (!item) return make_error(item.error());
  hold(c, *item);
  return json::array({(*item)->rid, (*item)->id});
}

}  // namespace

bool run_menu_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  if (name == "set_as_windows_menu_for_nsapp" || name == "set_as_help_menu_for_nsapp") {
    return c.fail(std::string(name) + " is only available on macOS");
  }
  if (auto record = args::named_record(c.call.args, c.call.command, "rid"); !record) {
    return c.fail(record.error());
  }
  Result<json> result = json(nullptr);
  if (name == "new") {
    result = new_item(c);
  } else if (name == "create_default") {
    auto menu = default_menu(c);
    result = json::array({menu->rid, menu->id});
  } else {
    const auto* command = std::find_if(std::begin(kItemCommands), std::end(kItemCommands),
                                       [&](const ItemCommand& e) { return e.name == name; });
    if (command == std::end(kItemCommands)) return false;
    auto target = item_arg(c, c.call.args, "rid");
    if (!target) return c.fail(target.error());
    if (std::string refused = refusal(**target, command->needs); !refused.empty()) {
      return c.fail(std::move(refused));
    }
    result = command->run(c, *target);
  }
  if (!result) return c.fail(result.error());
  c.out().resolve(result->dump());
  return true;
}

}  // namespace shell
