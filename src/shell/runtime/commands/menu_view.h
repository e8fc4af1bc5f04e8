#pragma once
// The menu group's widgets: a window's menu bar above its web view and pop-up menus, both built
// with GTK from the menu model. A click on an item reaches page script as the event
// "menu://click" with the item's id, sent to the window that showed the menu; a predefined item
// does its role instead.

#include <memory>
#include <optional>
#include <utility>

#include "shell/runtime/command_groups.h"
#include "shell/runtime/commands/menu_model.h"
#include "shell/runtime/window/window.h"

namespace shell {

// Shows `menu` as the window's menu bar, in place of the one before; the menu group keeps the
// model and the bar with the window.
void set_window_menu(CommandServices& app, Window& window, std::shared_ptr<menu::Item> menu);
// Rebuilds every installed menu bar that shows `item`.
void refresh_menus(CommandServices& app, const menu::Item& item);
// Shows `model` as a pop-up menu over the window's web view: at `at`, in the view's coordinates,
// or at the pointer.
void popup_menu(CommandServices& app, Window& window, const menu::Item& model,
                std::optional<std::pair<double, double>> at);

}  // namespace shell
