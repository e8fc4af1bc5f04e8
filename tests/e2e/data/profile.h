#pragma once
// What the website-data and download tests share: a home folder of the test's own with its XDG
// folders, files read and written whole, the runtime's notice and close question as the window
// shows them, the page's window, and navigation by script.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fomel/identity.h"
#include "harness.h"

namespace e2e {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& text, mode_t mode = 0644);

// A home folder of the test's own, with the XDG folders inside it, set before GLib first reads
// them (every test runs in a process of its own).
class Profile : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  fs::path data() const { return home_ / ".local/share" / fomel::identity::kIdentifier; }
  fs::path cache() const { return home_ / ".cache" / fomel::identity::kIdentifier; }

  fs::path root_, home_;
};

// The runtime's notice in the open window: its text, its buttons' labels, and whether it reads
// right to left.
struct Notice {
  GtkWidget* bar = nullptr;
  std::string text;
  std::set<std::string> buttons;
  bool rtl = false;
};
// The notice now shown; of the download notice, what its newest row says.
Notice current_notice();

// A row of the download notice: its lines and its buttons by label.
struct Row {
  std::vector<std::string> lines;
  std::map<std::string, GtkWidget*> buttons;
};
// The rows of the download notice, newest first.
std::vector<Row> download_rows();

// The first widget in `widget` and all it holds (itself included) that `is` accepts, or null.
GtkWidget* first_widget(GtkWidget* widget, const std::function<bool(GtkWidget*)>& is);

// The names of the files (not folders) in `folder`.
std::set<std::string> files_in(const fs::path& folder);

// The window's question before a close would cancel a download, or null.
GtkWidget* close_question();
// The window showing the page, or null once it has gone.
GtkWidget* page_window();

void navigate(Driver& d, const std::string& address);

}  // namespace e2e
