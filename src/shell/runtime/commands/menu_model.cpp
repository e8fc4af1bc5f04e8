#include "shell/runtime/commands/menu_model.h"

#include <algorithm>
#include <cctype>

namespace shell::menu {
namespace {

struct Role {
  const char* name;
  const char* text;
};
constexpr Role kRoles[] = {
    {"Separator", ""},
    {"Undo", "Undo"},
    {"Redo", "Redo"},
    {"Cut", "Cut"},
    {"Copy", "Copy"},
    {"Paste", "Paste"},
    {"SelectAll", "Select All"},
    {"Minimize", "Minimize"},
    {"Maximize", "Maximize"},
    {"Fullscreen", "Toggle Full Screen"},
    {"CloseWindow", "Close Window"},
    {"Quit", "Quit"},
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool Item::contains(const Item& other) const {
  if (this == &other) return true;
  return std::any_of(items.begin(), items.end(),
                     [&](const auto& child) { return child->contains(other); });
}

std::shared_ptr<Item> Item::find(const std::string& wanted) const {
  for (const auto& child : items) {
    if (child->id == wanted) return child;
    if (auto below = child->find(wanted)) return below;
  }
  return nullptr;
}

std::optional<Kind> parse_kind(std::string_view name) {
  if (name == "Menu") return Kind::Menu;
  if (name == "Submenu") return Kind::Submenu;
  if (name == "MenuItem") return Kind::Normal;
  if (name == "Check") return Kind::Check;
  if (name == "Icon") return Kind::Icon;
  if (name == "Predefined") return Kind::Predefined;
  return std::nullopt;
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Menu:
      return "Menu";
    case Kind::Submenu:
      return "Submenu";
    case Kind::Normal:
      return "MenuItem";
    case Kind::Check:
      return "Check";
    case Kind::Icon:
      return "Icon";
    case Kind::Predefined:
      return "Predefined";
  }
  return "MenuItem";
}

bool is_predefined_role(std::string_view role) {
  return std::any_of(std::begin(kRoles), std::end(kRoles),
                     [&](const Role& r) { return role == r.name; });
}

std::string predefined_text(std::string_view role) {
  for (const Role& r : kRoles) {
    if (role == r.name) return r.text;
  }
  return {};
}

Result<std::string> gtk_accelerator(std::string_view accelerator) {
  const auto refuse = [&] {
    return make_error("invalid accelerator `" + std::string(accelerator) + "`");
  };
  std::string out;
  std::string_view rest = accelerator;
  while (true) {
    const std::size_t plus = rest.find('+', 1);  // "Ctrl++" has "+" as its key
    if (plus == std::string_view::npos) break;
    const std::string mod = lower(rest.substr(0, plus));
    if (mod == "cmdorctrl" || mod == "commandorcontrol" || mod == "ctrl" || mod == "control" ||
        mod == "cmd" || mod == "command" || mod == "super" || mod == "meta") {
      out += (mod == "super" || mod == "meta") ? "<Super>" : "<Primary>";
    } else if (mod == "shift") {
      out += "<Shift>";
    } else if (mod == "alt" || mod == "option") {
      out += "<Alt>";
    } else {
      return refuse();
    }
    rest.remove_prefix(plus + 1);
  }
  if (rest.empty()) return refuse();
  std::string key(rest);
  if (key.size() == 1) {
    key = lower(key);
  } else {
    static constexpr std::pair<const char*, const char*> kNames[] = {{"enter", "Return"},
                                                                     {"return", "Return"},
                                                                     {"esc", "Escape"},
                                                                     {"escape", "Escape"},
                                                                     {"space", "space"},
                                                                     {"tab", "Tab"},
                                                                     {"backspace", "BackSpace"},
                                                                     {"delete", "Delete"},
                                                                     {"plus", "plus"},
                                                                     {"up", "Up"},
                                                                     {"down", "Down"},
                                                                     {"left", "Left"},
                                                                     {"right", "Right"},
                                                                     {"home", "Home"},
                                                                     {"end", "End"},
                                                                     {"pageup", "Page_Up"},
                                                                     {"pagedown", "Page_Down"},
                                                                     {"insert", "Insert"}};
    const std::string l = lower(key);
    bool named = false;
    for (const auto& [from, to] : kNames) {
      if (l == from) key = to, named = true;
    }
    const bool function_key = l.size() >= 2 && l.size() <= 3 && l[0] == 'f' &&
                              std::all_of(l.begin() + 1, l.end(), ::isdigit);
    if (function_key) key = "F" + l.substr(1), named = true;
    if (!named) return refuse();
  }
  return out + key;
}

}  // namespace shell::menu
