// The shared parts of the website-data and download tests (profile.h).

#include "profile.h"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shown_dialog.h"

namespace e2e {

// Gives each test a throwaway home folder and reads what the program's windows show by walking
// their widget trees. SetUp points HOME and the XDG variables into a fresh folder, which TearDown
// deletes. The notice readers go from GTK's list of toplevel windows to the info bar, then gather
// labels and buttons from it or its download rows. They keep nothing between calls, so a test can
// poll them; the widget pointers they hand out are borrowed.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text, mode_t mode) {
  fs::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the text is written before chmod
  // sets the exact mode, whatever the umask.
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

void Profile::SetUp() {
  // mkdtemp overwrites the X's in place, so it needs a writable string, which then holds the real
  // folder name.
  std::string templ = ::testing::TempDir() + "data-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  root_ = templ;
  home_ = root_ / "home";
  fs::create_directories(home_);
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  // No session bus: "Show in folder" takes its fallback, and nothing reaches the desktop's.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  ::umask(022);
}

void Profile::TearDown() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

namespace {

void collect(GtkWidget* widget, Notice& notice) {
  // The first label with text wins: once notice.text is filled, later labels are passed over. The
  // direction comes from that same label.
  if (GTK_IS_LABEL(widget) && notice.text.empty()) {
    notice.text = gtk_label_get_text(GTK_LABEL(widget));
    notice.rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
  }
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) {
    notice.buttons.insert(gtk_button_get_label(GTK_BUTTON(widget)));
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { collect(child, *static_cast<Notice*>(data)); },
        &notice);
  }
}

GtkWidget* find_notice(GtkWidget* widget) {
  return first_widget(widget, [](GtkWidget* w) { return GTK_IS_INFO_BAR(w) != FALSE; });
}

}  // namespace

GtkWidget* first_widget(GtkWidget* widget, const std::function<bool(GtkWidget*)>& is) {
  if (!widget || is(widget)) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    // Depth first, ending at the first hit; freeing the list leaves the widgets with their
    // container.
    for (GList* c = children; c && !found; c = c->next) found = first_widget(GTK_WIDGET(c->data), is);
    g_list_free(children);
  }
  return found;
}

// The widgets named `name` under `widget`, in order.
void find_named(GtkWidget* widget, const char* name, std::vector<GtkWidget*>& found) {
  // A match does not end the descent, so a named widget inside another is listed after it.
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) found.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next) find_named(GTK_WIDGET(c->data), name, found);
  g_list_free(children);
}

void collect_row(GtkWidget* widget, Row& row) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget))
    row.lines.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) {
    // Of two buttons with the same label in one row, the later one is kept.
    row.buttons[gtk_button_get_label(GTK_BUTTON(widget))] = widget;
    return;  // a button's label is no line of the row
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { collect_row(child, *static_cast<Row*>(data)); },
        &row);
  }
}

Notice current_notice() {
  Notice notice;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !notice.bar; w = w->next)
    notice.bar = find_notice(GTK_WIDGET(w->data));
  g_list_free(windows);
  if (!notice.bar) return notice;
  std::vector<GtkWidget*> rows;
  find_named(notice.bar, "shell-download-row", rows);
  // With download rows present only the first is read, so text and buttons belong to one download,
  // while notice.bar still points to the whole info bar.
  collect(rows.empty() ? notice.bar : rows.front(), notice);
  return notice;
}

std::vector<Row> download_rows() {
  std::vector<Row> rows;
  const Notice notice = current_notice();
  if (!notice.bar) return rows;
  std::vector<GtkWidget*> widgets;
  find_named(notice.bar, "shell-download-row", widgets);
  // The reference from emplace_back is used up before the next one can move the vector's elements.
  for (GtkWidget* widget : widgets) collect_row(widget, rows.emplace_back());
  return rows;
}

std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_directory()) names.insert(entry.path().filename().string());
  }
  return names;
}

GtkWidget* close_question() { return fomel::testing::shown_message_dialog(); }

GtkWidget* page_window() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  // There is no early exit, so the last match in GTK's list is returned; popups and dialogs are
  // passed over.
  for (GList* w = windows; w; w = w->next)
    if (!GTK_IS_DIALOG(w->data) &&
        gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_TOPLEVEL)
      found = GTK_WIDGET(w->data);
  g_list_free(windows);
  return found;
}

void navigate(e2e::Driver& d, const std::string& address) {
  // Dumping the address as JSON quotes and escapes it, so a quote or backslash in it cannot end
  // the script's string early.
  d.eval("location.href = " + nlohmann::json(address).dump() + "; return null;");
}

}  // namespace e2e
