#pragma once
// Menus and menu items built by page script. The model is plain data; the GTK widgets are made
// from it whenever a menu is shown, so one item may sit in several menus and every change shows
// the next time (installed menu bars are rebuilt at once).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"
#include "shell/runtime/commands/image.h"
#include "shell/runtime/resource_table.h"

namespace shell::menu {

enum class Kind { Menu, Submenu, Normal, Check, Icon, Predefined };

struct Item : Resource {
  Kind kind = Kind::Normal;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;  // as given ("CmdOrCtrl+S")
  std::shared_ptr<Image> icon;
  std::string predefined;                    // the role of a Predefined item ("Copy")
  std::vector<std::shared_ptr<Item>> items;  // of a Menu or Submenu

  bool holds_items() const { return kind == Kind::Menu || kind == Kind::Submenu; }
  // True when `other` is this item or sits anywhere below it.
  bool contains(const Item& other) const;
  // The first item with `id` at or below this one.
  std::shared_ptr<Item> find(const std::string& id) const;
};

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::optional<Kind> parse_kind(std::string_view name);
std::string_view kind_name(Kind kind);

// The predefined roles this runtime knows: editing commands of the web view and window actions.
bool is_predefined_role(std::string_view role);
// The default text of a predefined role ("Copy", "Select All").
std::string predefined_text(std::string_view role);

// "CmdOrCtrl+Shift+S" and the like as a GTK accelerator string ("<Primary><Shift>s"); an error for
// an unknown modifier or an empty key.
Result<std::string> gtk_accelerator(std::string_view accelerator);

}  // namespace shell::menu
