// The runtime's default command set from page script, in the program's own main window (the
// setup step's window on the embedded page, under openbox): what each group answers against what
// GTK reports, menus built by the page, images held as resources, and the set's bounds.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <set>

#include "fomel/identity.h"
#include "harness.h"
#include "main/dispatcher.h"
#include "main/setup.h"
#include "shell/runtime/app_context.h"
#include "shell/runtime/gobject_ptr.h"

namespace fomel::generated {
// Declared outside the unnamed namespace on purpose: inside it, the name would mean a separate
// variable with internal linkage, and the link to the generated definition would fail.
extern const shell::AppContextSource app_context_source;
}

namespace {

using nlohmann::json;

// Used both to set the program up and to find its window again in main_window(), so the two must
// stay the same string.
constexpr const char* kTitle = fomel::identity::kTitle;

json ok(json v) { return {{"ok", std::move(v)}}; }
json err(const std::string& reason) { return {{"err", reason}, {"type", "string"}}; }

// The context is built on the first call and kept in a static, so the tests of this process share
// one. If building fails, each caller records a failure with the error text and gets null.
std::shared_ptr<const shell::AppContext> context() {
  static auto built = shell::build_app_context(fomel::generated::app_context_source);
  EXPECT_TRUE(built.ok()) << built.error();
  return built.ok() ? built.value() : nullptr;
}

// Runs `body` against the program's main window, set up as the program sets it up.
void with_main_window(const std::function<void(e2e::Driver&)>& body) {
  // The app is declared before the driver that refers to it, so it is destroyed after it. Both
  // live on this stack frame, as does the reference to the body, and the callbacks below use all
  // three by address. That holds because run() does not return until the program has exited.
  shell::App app;
  e2e::Driver driver(app);
  app.set_command_handler(&fomel::dispatch);
  // Counts page loads without looking at which page it was. The idle callback below waits for the
  // first one, and a test that reloads the page sets the counter back to zero itself.
  app.set_load_observer([&](std::string_view, std::string_view) { ++driver.loads; });
  app.set_setup([&](shell::App& a) -> shell::Result<void> {
    // A failed setup returns before the idle callback is queued, so the body does not run at all
    // and the error is passed on to the app.
    if (auto r = fomel::setup(a, {"", kTitle}); !r) return r;
    // The body is queued as an idle callback because it needs the window and a loaded page, and
    // neither is ready while setup is still running. It starts once setup has returned and the
    // main loop is turning.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          // The pair holds two plain pointers and owns neither the driver nor the body. Only the
          // pair itself is on the heap, and the destroy function passed below deletes it.
          auto* job = static_cast<std::pair<e2e::Driver*, decltype(&body)>*>(data);
          e2e::Driver& d = *job->first;
          // Not a fatal check, since ASSERT returns void and this lambda has to return a gboolean.
          // After a timeout of 20 seconds the body still runs, and its own checks fail in turn.
          EXPECT_TRUE(d.wait_until([&] { return d.loads > 0; }, 20000)) << "page did not load";
          (*job->second)(d);
          // Ends the main loop so that run() can return. A fatal check inside the body leaves only
          // the body, so this line is still reached and the test does not hang.
          d.app().handle().request_exit(0);
          // Removing the source makes the callback run once and triggers the destroy function that
          // frees the pair.
          return G_SOURCE_REMOVE;
        },
        new std::pair<e2e::Driver*, decltype(&body)>{&driver, &body},
        [](gpointer data) { delete static_cast<std::pair<e2e::Driver*, decltype(&body)>*>(data); });
    return {};
  });
  // Blocks for the whole test: setup, page load, body and exit all happen inside this call.
  const shell::RunOutcome outcome = app.run(context());
  EXPECT_FALSE(outcome.failed_stage.has_value()) << outcome.error;
}

// Runs one command from the page and returns its settled result. Name and arguments are pasted
// into the script as JSON, which quotes them correctly, so a name such as plugin:menu|text needs
// no escaping by hand. Values that JSON cannot hold, such as typed arrays, need a script of their
// own through eval.
json call(e2e::Driver& d, const std::string& cmd, const json& args = json::object()) {
  return d.eval("return await call(" + json(cmd).dump() + ", " + args.dump() + ");");
}

// Evaluates a table of calls against their expected settled values.
struct Case {
  std::string cmd;
  // A row that writes {} here gets JSON null, not an empty object, because empty braces call the
  // default constructor. Such rows therefore call with null, while call() without arguments sends
  // {}.
  json args;
  // The whole settled object as made by ok() or err(), so a row checks the kind of outcome along
  // with its value or text.
  json expected;
};
// Rows run strictly in order against one page, and many depend on what earlier rows changed, so
// reordering a table can alter its expected values. A failed row does not stop the ones after it.
void expect_all(e2e::Driver& d, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    EXPECT_EQ(call(d, c.cmd, c.args), c.expected);
  }
}

// Finds the window by title among all GTK top-levels, which also include the windows of pop-up
// menus. Those may have no title, hence the null check. The result is null when nothing matches,
// and the caller does not own it.
GtkWindow* main_window() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
    if (title && std::string(title) == kTitle) found = GTK_WINDOW(l->data);
  }
  // The list belongs to the caller but the windows in it carry no extra reference, so only the
  // list is freed.
  g_list_free(all);
  return found;
}

// Searches depth first and returns the first widget that satisfies the predicate, the root
// included, or null. A null root gives null as long as the predicate uses GTK type checks, which
// are false for null.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& pred) {
  if (pred(root)) return root;
  GtkWidget* found = nullptr;
  // A submenu is attached to its item and is not among the item's children, so the container walk
  // below would miss it. Following it here finds entries of menus that are not open.
  if (GTK_IS_MENU_ITEM(root) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(root))) {
    found = find_widget(gtk_menu_item_get_submenu(GTK_MENU_ITEM(root)), pred);
  }
  if (!found && GTK_IS_CONTAINER(root)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* l = children; l && !found; l = l->next)
      found = find_widget(GTK_WIDGET(l->data), pred);
    // The loop stops at the first match, but the list is still whole because only the cursor
    // moved. Freeing it leaves the widgets alone.
    g_list_free(children);
  }
  return found;
}

// Looks the bar up afresh on each call and gives null while no menu is installed, or when the main
// window is missing.
GtkWidget* menu_bar() {
  return find_widget(GTK_WIDGET(main_window()), [](GtkWidget* w) { return GTK_IS_MENU_BAR(w); });
}

// The item's own label, inside it or inside its icon row; never one of its submenu.
std::string label_of(GtkWidget* item) {
  // A menu item is a GtkBin, with at most one child. That child is either the label itself or, for
  // items with an icon, a box that holds one. An item without a child, such as a separator, yields
  // an empty string.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (child && GTK_IS_CONTAINER(child) && !GTK_IS_LABEL(child)) {
    // Starting from the child and not from the item keeps find_widget away from the submenu, whose
    // labels would otherwise be taken for this item's own.
    child = find_widget(child, [](GtkWidget* c) { return GTK_IS_LABEL(c); });
  }
  return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

// Searches the installed menu bar and its submenus, open or not, so an item that exists only in a
// pop-up is not found. When labels repeat, the first in depth-first order wins.
GtkWidget* menu_item(const std::string& label) {
  GtkWidget* bar = menu_bar();
  if (!bar) return nullptr;
  return find_widget(bar,
                     [&](GtkWidget* w) { return GTK_IS_MENU_ITEM(w) && label_of(w) == label; });
}

json size_of(int width, int height) { return {{"width", width}, {"height", height}}; }

// Most answers are compared with fixed values or with what GTK and GDK say at that moment. The
// expected values assume one 1600x1000 monitor with scale factor 1, so a different test display
// would need new numbers.
TEST(Runtime, WindowAnswersWhatGtkReports) {
  with_main_window([](e2e::Driver& d) {
    ASSERT_TRUE(main_window());
    // Openbox maximizes the window once it is mapped.
    EXPECT_TRUE(d.wait_until([&] { return call(d, "plugin:window|is_maximized") == ok(true); }));
    GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    // The monitor's model may be null in GDK, and the command is then expected to answer null as
    // the name. Position and full size are fixed numbers, while the work area is taken from GDK
    // because the desktop may reserve part of the screen.
    const json screen = {
        {"name",
         gdk_monitor_get_model(monitor) ? json(gdk_monitor_get_model(monitor)) : json(nullptr)},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", size_of(1600, 1000)},
        {"scaleFactor", 1},
        {"workArea",
         {{"position", {{"x", work.x}, {"y", work.y}}},
          {"size", size_of(work.width, work.height)}}}};
    // Leaving out the label gives the same title as naming main, and an unknown label is an error.
    // The two points test the monitor's edge: on a width of 1600, x runs from 0 to 1599, so (1599,
    // 999) is the last pixel inside and x = 1600 lies on no monitor.
    expect_all(
        d,
        {
            {"plugin:window|get_all_windows", {}, ok({"main"})},
            {"plugin:window|title", {}, ok(kTitle)},
            {"plugin:window|title", {{"label", "main"}}, ok(kTitle)},
            {"plugin:window|title", {{"label", "other"}}, err("window `other` not found")},
            {"plugin:window|scale_factor", {}, ok(1)},
            {"plugin:window|is_fullscreen", {}, ok(false)},
            {"plugin:window|is_minimized", {}, ok(false)},
            {"plugin:window|is_visible", {}, ok(true)},
            {"plugin:window|is_enabled", {}, ok(true)},
            {"plugin:window|is_decorated", {}, ok(true)},
            {"plugin:window|is_resizable", {}, ok(true)},
            {"plugin:window|is_closable", {}, ok(true)},
            {"plugin:window|is_always_on_top", {}, ok(false)},
            {"plugin:window|theme", {}, ok("light")},
            {"plugin:window|primary_monitor", {}, ok(screen)},
            {"plugin:window|current_monitor", {}, ok(screen)},
            {"plugin:window|available_monitors", {}, ok({screen})},
            {"plugin:window|monitor_from_point", {{"x", 1599}, {"y", 999}}, ok(screen)},
            {"plugin:window|monitor_from_point", {{"x", 1600}, {"y", 10}}, ok(nullptr)},
            {"plugin:window|monitor_from_point",
             {{"x", "1"}, {"y", 10}},
             err("invalid args `x` for command `plugin:window|monitor_from_point`: invalid type: a "
                 "string, expected a number")},
            {"plugin:window|activity_name", {}, err("activity_name is only available on Android")},
            {"plugin:window|scene_identifier",
             {},
             err("scene_identifier is only available on iOS")},
        });
    int width = 0, height = 0;
    gtk_window_get_size(main_window(), &width, &height);
    EXPECT_EQ(call(d, "plugin:window|inner_size"), ok(size_of(width, height)));
    EXPECT_EQ(width, 1600);
    const json outer = call(d, "plugin:window|outer_size");
    EXPECT_EQ(outer["ok"]["width"], 1600);
    // The outer height includes whatever frame the window manager adds, so it may exceed the inner
    // height but must not be smaller. The width is the same for both.
    EXPECT_GE(outer["ok"]["height"].get<int>(), height);

    // Restored, the window takes its default size; maximized again, the screen's width.
    EXPECT_EQ(call(d, "plugin:window|internal_toggle_maximize"), ok(nullptr));
    EXPECT_TRUE(d.wait_until([&] { return call(d, "plugin:window|is_maximized") == ok(false); }));
    // The size is polled apart from the maximized state, because the new state can be reported
    // before the window has its new size.
    EXPECT_TRUE(d.wait_until(
        [&] { return call(d, "plugin:window|inner_size") == ok(size_of(1280, 800)); }));
    // Read after the restored size has settled, since the window moves when it is restored. Inner
    // position means the content's origin on the screen, without the frame, which is what GDK
    // returns here.
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main_window())), &x, &y);
    EXPECT_EQ(call(d, "plugin:window|inner_position"), ok({{"x", x}, {"y", y}}));
    EXPECT_EQ(call(d, "plugin:window|internal_toggle_maximize"), ok(nullptr));
    EXPECT_TRUE(d.wait_until([&] { return call(d, "plugin:window|is_maximized") == ok(true); }));
  });
}

TEST(Runtime, MenuBuiltByThePageShowsAboveTheWebViewAndReportsClicks) {
  with_main_window([](e2e::Driver& d) {
    // The page builds File > [Save (Ctrl+S), Wrap (check)] and installs it as the window menu.
    const json built = d.eval(R"(
      const inv = window.__DESKTOP_SHELL__.core.invoke;
      window.clicks = [];
      await window.__DESKTOP_SHELL__.event.listen('menu://click', (e) => clicks.push(e.payload));
      const [save] = await inv('plugin:menu|new', {kind: 'MenuItem', options: {id: 'save', text: 'Save', accelerator: 'CmdOrCtrl+S'}});
      const [wrap] = await inv('plugin:menu|new', {kind: 'Check', options: {id: 'wrap', text: 'Wrap', checked: true}});
      const [file] = await inv('plugin:menu|new', {kind: 'Submenu', options: {text: 'File', items: [save]}});
      await inv('plugin:menu|append', {rid: file, items: [wrap]});
      const [bar] = await inv('plugin:menu|new', {kind: 'Menu', options: {}});
      await inv('plugin:menu|append', {rid: bar, items: file});
      const before = await inv('plugin:webview|webview_position', {});
      await inv('plugin:menu|set_as_window_menu', {rid: bar});
      return {save, wrap, file, bar, before};
    )");
    // If a step of the script failed, there would be no bar entry, and the id lookups below would
    // have nothing to read. The dump then shows what came back instead.
    ASSERT_TRUE(built.contains("bar")) << built.dump();
    EXPECT_EQ(built["before"], json({{"x", 0}, {"y", 0}}));
    ASSERT_TRUE(menu_bar());
    ASSERT_TRUE(menu_item("File"));
    ASSERT_TRUE(menu_item("Save"));
    // Gives GTK time to lay the window out again. The bar has no usable height until it has been
    // allocated one.
    d.pump(100);
    // The web view now sits below the menu bar.
    const int bar_height = gtk_widget_get_allocated_height(menu_bar());
    EXPECT_GT(bar_height, 0);
    // The web view starts at y = 0 before the menu is installed, and is pushed down by exactly the
    // height of the bar.
    EXPECT_EQ(call(d, "plugin:webview|webview_position"), ok({{"x", 0}, {"y", bar_height}}));

    // Activating the item emits the same signal as a click. Wrap was created checked, so this
    // activation also toggles it to unchecked, which the first row of the table below relies on.
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item("Save")));
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item("Wrap")));
    // Clicks travel to the page as events and arrive some time after the activation, so the page's
    // own list is polled.
    EXPECT_TRUE(d.wait_until([&] { return d.eval("return clicks.length;") == 2; }));
    EXPECT_EQ(d.eval("return clicks;"), json({{{"id", "save"}}, {{"id", "wrap"}}}));

    const std::uint64_t save = built["save"], wrap = built["wrap"], file = built["file"],
                        bar = built["bar"];
    // The rows build on each other. Looking up wrap from the bar succeeds although it sits one
    // level down, inside File. File holds Save and Wrap, so removing position 5 answers null and
    // changes nothing, while position 1 takes out Wrap and returns its entry.
    expect_all(
        d, {
               {"plugin:menu|is_checked", {{"rid", wrap}}, ok(false)},  // the click unchecked it
               {"plugin:menu|is_checked",
                {{"rid", save}},
                err("resource " + std::to_string(save) + " is not a check item")},
               {"plugin:menu|text", {{"rid", save}}, ok("Save")},
               {"plugin:menu|set_text", {{"rid", save}, {"text", "Save As"}}, ok(nullptr)},
               {"plugin:menu|text", {{"rid", save}}, ok("Save As")},
               {"plugin:menu|set_enabled", {{"rid", save}, {"enabled", false}}, ok(nullptr)},
               {"plugin:menu|is_enabled", {{"rid", save}}, ok(false)},
               {"plugin:menu|items",
                {{"rid", file}},
                ok({{save, "save", "MenuItem"}, {wrap, "wrap", "Check"}})},
               {"plugin:menu|get", {{"rid", bar}, {"id", "wrap"}}, ok({wrap, "wrap", "Check"})},
               {"plugin:menu|get", {{"rid", bar}, {"id", "nope"}}, ok(nullptr)},
               {"plugin:menu|append",
                {{"rid", file}, {"items", {file}}},
                err("a menu cannot be put inside itself")},
               {"plugin:menu|append",
                {{"rid", save}, {"items", {wrap}}},
                err("resource " + std::to_string(save) + " is not a menu")},
               {"plugin:menu|set_accelerator",
                {{"rid", save}, {"accelerator", "Hyper+S"}},
                err("invalid accelerator `Hyper+S`")},
               {"plugin:menu|new", {{"kind", "Gadget"}}, err("unknown menu item kind `Gadget`")},
               {"plugin:menu|text",
                {{"rid", "1"}},
                err("invalid args `rid` for command `plugin:menu|text`: invalid type: a string, "
                    "expected an unsigned 64-bit integer")},
               {"plugin:menu|set_as_windows_menu_for_nsapp",
                {{"rid", file}},
                err("set_as_windows_menu_for_nsapp is only available on macOS")},
               {"plugin:menu|set_as_help_menu_for_nsapp",
                {{"rid", file}},
                err("set_as_help_menu_for_nsapp is only available on macOS")},
               {"plugin:menu|remove_at", {{"rid", file}, {"position", 5}}, ok(nullptr)},
               {"plugin:menu|remove_at",
                {{"rid", file}, {"position", 1}},
                ok({wrap, "wrap", "Check"})},
           });
    // Changes show in the installed menu bar at once.
    ASSERT_TRUE(menu_item("Save As"));
    // The item is greyed out because the table disabled it, which shows that changes to the model
    // reach widgets that are already on display.
    EXPECT_FALSE(gtk_widget_get_sensitive(menu_item("Save As")));
    // Wrap was taken out by the last row of the table, so its widget must be gone from the bar as
    // well.
    EXPECT_FALSE(menu_item("Wrap"));

    // A pop-up menu shows the same model; its clicks arrive like the menu bar's.
    EXPECT_EQ(call(d, "plugin:menu|set_enabled", {{"rid", save}, {"enabled", true}}), ok(nullptr));
    EXPECT_EQ(call(d, "plugin:menu|popup", {{"rid", bar}, {"at", {{"x", 40}, {"y", 40}}}}),
              ok(nullptr));
    // File was made as a Submenu. It takes items like a menu, but popup accepts only the Menu kind
    // and refuses it.
    EXPECT_EQ(call(d, "plugin:menu|popup", {{"rid", file}}),
              err("resource " + std::to_string(file) + " is not a menu"));
    GtkWidget* shown = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !shown; l = l->next) {
      // GTK shows a menu in a top-level window of the popup type, outside the main window's widget
      // tree, so ordinary windows are skipped.
      if (gtk_window_get_window_type(GTK_WINDOW(l->data)) != GTK_WINDOW_POPUP) continue;
      shown = find_widget(GTK_WIDGET(l->data), [](GtkWidget* w) {
        return GTK_IS_MENU_ITEM(w) && label_of(w) == "Save As" &&
               !gtk_widget_get_ancestor(w, GTK_TYPE_MENU_BAR);
      });
    }
    g_list_free(all);
    ASSERT_TRUE(shown);
    gtk_menu_item_activate(GTK_MENU_ITEM(shown));
    // The third click joins the two made from the menu bar, through the same listener.
    EXPECT_TRUE(d.wait_until([&] { return d.eval("return clicks.length;") == 3; }));
  });
}

// Each item command judges the item it acts on before it reads anything else, and reads its
// ids by the unsigned rule of every command.
TEST(Runtime, MenuItemsChangeInPlaceAndRefuseWhatTheyAreNot) {
  with_main_window([](e2e::Driver& d) {
    // Creates an item and returns its resource id, the first element of the answer. The check
    // cannot be fatal because the lambda returns a value, so a refused call records a failure and
    // yields 0.
    const auto made = [&](const json& args) -> std::uint64_t {
      const json answer = call(d, "plugin:menu|new", args);
      EXPECT_TRUE(answer["ok"].is_array()) << answer.dump();
      return answer["ok"].is_array() ? answer["ok"][0].get<std::uint64_t>() : 0;
    };
    // No kind is given for the first two items, and they are expected to become plain ones: the
    // item lists below name them MenuItem.
    const std::uint64_t a = made({{"options", {{"id", "a"}, {"text", "A"}}}});
    const std::uint64_t b = made({{"options", {{"id", "b"}, {"text", "B"}}}});
    const std::uint64_t c = made({{"kind", "Check"}, {"options", {{"id", "c"}, {"text", "C"}}}});
    const std::uint64_t icon_item = made({{"kind", "Icon"}, {"options", {{"text", "I"}}}});
    const std::uint64_t sub = made({{"kind", "Submenu"}, {"options", {{"text", "Sub"}}}});
    // One pixel is four bytes of RGBA, so this is the smallest image that can be made. It serves
    // as the icon in the table below.
    const json image =
        call(d, "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
    ASSERT_TRUE(image["ok"].is_number()) << image.dump();
    const std::uint64_t img = image["ok"];
    const std::string rid_error = "invalid args `rid` for command `plugin:menu|text`: ";
    const std::string items_error = "invalid args `items` for command `plugin:menu|append`: ";
    // The form in which items, get and remove_at describe an entry: resource id, the item's own
    // id, and its kind.
    const auto entry = [](std::uint64_t rid, const char* id, const char* kind) {
      return json::array({rid, id, kind});
    };
    // The first rows trace one list: append a gives [a], prepend b gives [b, a], insert c at 1
    // gives [b, c, a]. Removing c leaves [b, a], removing it again is an error, and taking
    // position 0 returns b and leaves [a]. The items argument may be a list of ids or a single id,
    // as the prepend row shows. A null icon is accepted where an id that is no image is refused.
    expect_all(
        d, {
               {"plugin:menu|append", {{"rid", sub}, {"items", {a}}}, ok(nullptr)},
               {"plugin:menu|prepend", {{"rid", sub}, {"items", b}}, ok(nullptr)},
               {"plugin:menu|insert", {{"rid", sub}, {"items", {c}}, {"position", 1}}, ok(nullptr)},
               {"plugin:menu|items",
                {{"rid", sub}},
                ok({entry(b, "b", "MenuItem"), entry(c, "c", "Check"), entry(a, "a", "MenuItem")})},
               {"plugin:menu|remove", {{"rid", sub}, {"item", c}}, ok(nullptr)},
               {"plugin:menu|remove",
                {{"rid", sub}, {"item", c}},
                err("the item is not in this menu")},
               {"plugin:menu|remove_at",
                {{"rid", sub}, {"position", 0}},
                ok(entry(b, "b", "MenuItem"))},
               {"plugin:menu|items", {{"rid", sub}}, ok({entry(a, "a", "MenuItem")})},
               // The item's kind is judged before the arguments of the command.
               {"plugin:menu|insert",
                {{"rid", a}},
                err("resource " + std::to_string(a) + " is not a menu")},
               {"plugin:menu|remove_at",
                {{"rid", a}},
                err("resource " + std::to_string(a) + " is not a menu")},
               {"plugin:menu|set_as_app_menu",
                {{"rid", sub}},
                err("resource " + std::to_string(sub) + " is not a menu")},
               {"plugin:menu|set_icon",
                {{"rid", a}, {"icon", img}},
                err("resource " + std::to_string(a) + " is not an icon item")},
               {"plugin:menu|set_icon", {{"rid", icon_item}, {"icon", img}}, ok(nullptr)},
               {"plugin:menu|set_icon", {{"rid", icon_item}, {"icon", nullptr}}, ok(nullptr)},
               {"plugin:menu|set_icon",
                {{"rid", icon_item}, {"icon", a}},
                err("resource " + std::to_string(a) + " is not an image")},
               // set_checked reads its flag first, then wants a check item.
               {"plugin:menu|set_checked",
                {{"rid", a}},
                err("invalid args `checked` for command `plugin:menu|set_checked`: command "
                    "plugin:menu|set_checked missing required key checked")},
               {"plugin:menu|set_checked",
                {{"rid", a}, {"checked", true}},
                err("resource " + std::to_string(a) + " is not a check item")},
               {"plugin:menu|set_checked", {{"rid", c}, {"checked", false}}, ok(nullptr)},
               {"plugin:menu|is_checked", {{"rid", c}}, ok(false)},
               // Ids, in the record or in a list, follow the unsigned rule of every command.
               {"plugin:menu|text",
                {{"rid", -1}},
                err(rid_error + "invalid value: a negative integer (-1), expected an unsigned "
                                "64-bit integer")},
               {"plugin:menu|text",
                {{"rid", 1.5}},
                err(rid_error + "invalid value: a number with a fraction (1.5), expected an "
                                "unsigned 64-bit integer")},
               {"plugin:menu|append",
                {{"rid", sub}, {"items", {a, -2}}},
                err(items_error + "invalid value: a negative integer (-2), expected an unsigned "
                                  "64-bit integer")},
               {"plugin:menu|append",
                {{"rid", sub}, {"items", "a"}},
                err(items_error + "invalid type: a string, expected an unsigned 64-bit integer")},
               {"plugin:menu|append",
                {{"rid", sub}},
                err(items_error + "command plugin:menu|append missing required key items")},
               {"plugin:menu|new",
                {{"kind", "Predefined"}, {"options", {{"item", 5}}}},
                err("unknown predefined menu item 5")},
           });
    // The default menu holds Edit and Window, and every window shows an app menu as its bar.
    const json made_default = call(d, "plugin:menu|create_default");
    ASSERT_TRUE(made_default["ok"].is_array()) << made_default.dump();
    const std::uint64_t menu = made_default["ok"][0];
    const json items = call(d, "plugin:menu|items", {{"rid", menu}});
    // Fatal because the next lines index into the list. Each entry starts with its resource id, so
    // [0][0] is the id of the first submenu, whose text must be Edit.
    ASSERT_EQ(items["ok"].size(), 2u) << items.dump();
    EXPECT_EQ(call(d, "plugin:menu|text", {{"rid", items["ok"][0][0]}}), ok("Edit"));
    // Earlier, set_as_app_menu refused a Submenu. A whole menu is accepted and becomes visible as
    // the bar of the main window.
    EXPECT_EQ(call(d, "plugin:menu|set_as_app_menu", {{"rid", menu}}), ok(nullptr));
    ASSERT_TRUE(menu_bar());
    EXPECT_TRUE(menu_item("Edit"));
    EXPECT_TRUE(menu_item("Window"));
  });
}

TEST(Runtime, ImagesAreHeldByTheDocumentUntilReleased) {
  with_main_window([](e2e::Driver& d) {
    // Two pixels in one row at four bytes each, eight values in all, with different alpha values
    // so that a lost or altered channel shows when they are read back.
    const json pixels = {255, 0, 0, 255, 0, 128, 255, 64};
    const json made = call(d, "plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(made["ok"].is_number()) << made.dump();
    const std::uint64_t rid = made["ok"];
    // Written as a script because a typed array has no JSON form. It checks that pixels sent as a
    // Uint8Array are accepted just like a plain list of numbers.
    const json typed = d.eval(
        "return await call('plugin:image|new', {rgba: new Uint8Array([1,2,3,4]), width: 1, "
        "height: 1});");
    ASSERT_TRUE(typed["ok"].is_number()) << typed.dump();
    const std::string gone = "resource id " + std::to_string(rid) + " not found";
    // The data must have width x height x 4 bytes, so three bytes for a 1x1 image are refused. 256
    // is one above the largest byte, and a width of zero is refused even though its empty data
    // would match in length. Once closed, an id is unknown to both reading and closing.
    expect_all(
        d, {
               {"plugin:image|rgba", {{"rid", rid}}, ok(pixels)},
               {"plugin:image|size", {{"rid", rid}}, ok(size_of(2, 1))},
               {"plugin:image|rgba", {{"rid", typed["ok"]}}, ok({1, 2, 3, 4})},
               {"plugin:image|new",
                {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
                err("invalid image: 1x1 needs 4 bytes of RGBA, got 3")},
               {"plugin:image|new",
                {{"rgba", {256, 0, 0, 0}}, {"width", 1}, {"height", 1}},
                err("invalid args `rgba` for command `plugin:image|new`: invalid type: a number, "
                    "expected an array of bytes (numbers 0 to 255)")},
               {"plugin:image|new",
                {{"rgba", json::array()}, {"width", 0}, {"height", 1}},
                err("invalid image size 0x1")},
               {"plugin:image|from_bytes",
                {{"bytes", {1}}},
                err("from_bytes is not supported: this program carries no image decoder")},
               {"plugin:image|from_path",
                {{"path", "/x.png"}},
                err("from_path is not supported: this program carries no image decoder")},
               {"plugin:resources|close", {{"rid", rid}}, ok(nullptr)},
               {"plugin:image|rgba", {{"rid", rid}}, err(gone)},
               {"plugin:resources|close", {{"rid", rid}}, err(gone)},
           });
    // A new document does not inherit the resources of the one before.
    const std::uint64_t kept = typed["ok"];
    // Must come before the reload. With the old count still in place, the wait below would succeed
    // at once and the next call could reach the old document.
    d.loads = 0;
    d.eval("location.reload(); return null;");
    EXPECT_TRUE(d.wait_until([&] { return d.loads > 0; }, 20000));
    EXPECT_EQ(call(d, "plugin:image|size", {{"rid", kept}}),
              err("resource id " + std::to_string(kept) + " not found"));
  });
}

TEST(Runtime, PathsFollowTheDesktopAndTheIdentifier) {
  with_main_window([](e2e::Driver& d) {
    // GLib owns this string, so it is copied and not freed.
    const std::string data = g_get_user_data_dir();
    // Unlike the data directory, this string is newly allocated by GLib, so it is held in a
    // pointer that frees it.
    shell::GCharPtr cwd(g_get_current_dir());
    // Paths are worked out as text, so names like /a/b.txt need not exist. Joining /a, b and ../c
    // gives /a/b/../c, which shortens to /a/c, while resolve starts from the working directory, so
    // a and ../b end up as b inside it. The last row passes null arguments and must get the usual
    // missing-key message.
    expect_all(
        d,
        {
            {"plugin:path|resolve_directory",
             {{"directory", "appData"}},
             ok(data + "/" + fomel::identity::kIdentifier)},
            {"plugin:path|resolve_directory",
             {{"directory", "appLog"}, {"path", "x.log"}},
             ok(data + "/" + fomel::identity::kIdentifier + "/logs/x.log")},
            {"plugin:path|resolve_directory", {{"directory", "home"}}, ok(g_get_home_dir())},
            {"plugin:path|resolve_directory", {{"directory", "temp"}}, ok(g_get_tmp_dir())},
            {"plugin:path|resolve_directory",
             {{"directory", "nowhere"}},
             err("unknown directory `nowhere`")},
            {"plugin:path|resolve", {{"paths", {"a", "../b"}}}, ok(std::string(cwd.get()) + "/b")},
            {"plugin:path|join", {{"paths", {"/a", "b", "../c"}}}, ok("/a/c")},
            {"plugin:path|join",
             {{"paths", {"/a", 1}}},
             err("invalid args `paths` for command `plugin:path|join`: invalid type: a number, "
                 "expected a string")},
            {"plugin:path|normalize", {{"path", "/a/./b/.."}}, ok("/a")},
            {"plugin:path|dirname", {{"path", "/a/b.txt"}}, ok("/a")},
            {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, ok("b")},
            {"plugin:path|extname", {{"path", "/a/b.txt"}}, ok(".txt")},
            {"plugin:path|is_absolute", {{"path", "a/b"}}, ok(false)},
            {"plugin:path|normalize",
             {},
             err("invalid args `path` for command `plugin:path|normalize`: command "
                 "plugin:path|normalize missing required key path")},
        });
  });
}

// Every command of the default set reaches its implementation; everything else of the runtime
// stays refused, and the policy's runtime keys are exactly the catalogue's default sets.
TEST(Runtime, DefaultSetIsAnsweredAndNothingElse) {
  // The path comes from the build as a macro. If the file cannot be opened, the parser meets empty
  // input and throws, which fails the test.
  std::ifstream file(SHELL_COMMAND_CATALOGUE);
  const json catalogue = json::parse(file);
  // Sets, so the comparison with the policy does not depend on the order of either source.
  std::set<std::string> defaults, others;
  for (const auto& [group, group_def] : catalogue["groups"].items()) {
    for (const auto& name : group_def["commands"]) {
      // Builds the full name under which a command is called, for example plugin:menu|text from
      // the group menu and the name text.
      const std::string key = "plugin:" + group + "|" + name.get<std::string>();
      // A name listed among the group's defaults goes into one set and any other into the second,
      // so each command of the catalogue is tested either as answered or as refused.
      const auto& d = group_def["default"];
      (std::find(d.begin(), d.end(), name) != d.end() ? defaults : others).insert(key);
    }
  }
  std::set<std::string> policy_keys;
  // Only runtime commands carry the plugin: prefix, so the program's own commands are left out of
  // the comparison. The keys are copied into strings of their own.
  for (std::string_view key : context()->policy->keys()) {
    if (key.starts_with("plugin:")) policy_keys.emplace(key);
  }
  // Pins the size of the default set. Without a fixed number, a command dropped from the catalogue
  // and the policy together would go unnoticed. Changing the set on purpose means changing this
  // number too.
  EXPECT_EQ(defaults.size(), 92u);
  EXPECT_EQ(policy_keys, defaults);

  with_main_window([&](e2e::Driver& d) {
    for (const std::string& key : defaults) {
      SCOPED_TRACE(key);
      // Each command is called with an empty object. Those that need arguments answer with an
      // error of their own, which still proves that the call got through to the implementation.
      const json answer = call(d, key);
      // No tray icon exists in this test, so every tray command must give this one error. It comes
      // from the command itself and not from the access check.
      if (key.starts_with("plugin:tray|")) {
        EXPECT_EQ(answer, err("plugin tray not found"));
      } else {
        // Fatal, because the code below reads the error as a string.
        ASSERT_TRUE(answer.contains("ok") || answer["type"] == "string") << answer.dump();
        // Refusals and unknown commands both begin "Command "; a command's own errors do not.
        if (answer.contains("err")) {
          const std::string e = answer["err"];
          // The search is case-sensitive. An argument error such as "invalid args `rid` for
          // command `plugin:menu|text`" has a small c and passes, while a refusal begins with
          // "Command " and fails.
          EXPECT_EQ(e.find("Command "), std::string::npos) << e;
        }
      }
    }
    // The inspector opened by the sweep closes again.
    EXPECT_EQ(call(d, "plugin:webview|internal_toggle_devtools"), ok(nullptr));
    for (const std::string& key : others) {
      SCOPED_TRACE(key);
      // The full text is compared, so a command that is let through but fails for another reason
      // does not count as refused.
      EXPECT_EQ(call(d, key), err("Command " + key + " not allowed by ACL"));
    }
  });
}

}  // namespace
