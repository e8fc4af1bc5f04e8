// What the runtime keeps and writes for a user, in the real web view, each test on a home folder
// of its own: cookies across a restart, the private website data folders and their modes, the
// move of the engine's old folders, the sandboxed web process, downloads that never replace a
// file and leave no partial one (with their notice), and which pages get which permissions.

#include <errno.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "fomel/identity.h"
#include "harness.h"
#include "profile.h"
#include "route_server.h"
#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/window/notice.h"
// Last: X11's own macros (Bool, Status) would spoil the headers above.
#include <gdk/gdkx.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using e2e::close_question;
using e2e::current_notice;
using e2e::download_rows;
using e2e::files_in;
using e2e::navigate;
using e2e::Notice;
using e2e::Row;
using e2e::page_window;
using e2e::Profile;
using e2e::read_file;
using e2e::write_file;

// A picture of the window with its notice, for people to look at (build folder, *.png).
void window_picture(e2e::Driver& d, GtkWidget* notice, const std::string& name) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(notice);
  d.pump(300);  // drawn
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window) return;
  shell::GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_get_from_window(
      window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window)));
  if (picture)
    gdk_pixbuf_save(picture.get(), (DATA_TEST_DIR "/" + name).c_str(), "png", nullptr, nullptr);
}

const std::string kCsv = "a,b\n1,2\n";

std::string attachment(const std::string& disposition_name, const std::string& body) {
  return e2e::RouteServer::answer(
      "Content-Type: text/csv\r\nContent-Disposition: attachment; filename=\"" + disposition_name +
          "\"\r\n",
      body);
}

// A chunked answer of a download named `name` whose body is `body` as written, the connection
// then closed.
std::string chunked(const std::string& name, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: "
         "attachment; filename=" +
         name + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(Profile, DownloadsNeverReplaceAFileAndLeaveNoPartialOne) {
  write_file(home_ / "report.csv", "mine");
  e2e::RouteServer server({
      {"/report.csv", attachment("report.csv", kCsv)},
      // A page suggests a path out of the download folder, and a hidden name; the engine adds
      // the extension of the type.
      {"/sneaky", attachment("../../.profile", "evil")},
      // The body stops at 1,000 of 1,000,000 bytes, and the connection closes.
      {"/broken.csv",
       "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Disposition: attachment; "
       "filename=broken.csv\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n" +
           std::string(1000, 'x')},
      // Chunked bodies that close inside a chunk of 5,000 bytes, and inside the size of the
      // next one.
      {"/in-chunk.bin", chunked("in-chunk.bin", "1388\r\n" + std::string(3000, 'x'))},
      {"/in-size.bin",
       chunked("in-size.bin", "1388\r\n" + std::string(5000, 'x') + "\r\n13")},
  });
  ASSERT_TRUE(server.listening());
  e2e::with_page({}, [&](e2e::Driver& d) {
    struct Step {
      const char* path;
      const char* saved_as;
    } steps[] = {{"/report.csv", "report (1).csv"},
                 {"/report.csv", "report (2).csv"},
                 {"/sneaky", "profile.csv"}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.path);
      navigate(d, server.origin() + step.path);
      ASSERT_TRUE(d.wait_until([&] { return fs::exists(home_ / step.saved_as); }, 15000));
      ASSERT_TRUE(d.wait_until(
          [&] { return current_notice().text.find(step.saved_as) != std::string::npos; }));
      const Notice notice = current_notice();
      EXPECT_EQ(notice.text, std::string("Downloaded “") + step.saved_as + "”");
      EXPECT_EQ(notice.buttons, (std::set<std::string>{"Open", "Show in folder"}));
      EXPECT_FALSE(notice.rtl);
    }
    window_picture(d, current_notice().bar, "download-notice-en.png");
    // Cut short: a failure, with nothing to open.
    for (const std::string name : {"broken.csv", "in-chunk.bin", "in-size.bin"}) {
      SCOPED_TRACE(name);
      navigate(d, server.origin() + "/" + name);
      // Its row names it while it runs, then says how it ended.
      ASSERT_TRUE(d.wait_until(
          [&] { return current_notice().text.find("“" + name + "”") != std::string::npos; },
          15000));
      EXPECT_EQ(current_notice().text.rfind("The download of “" + name + "” failed: ", 0), 0u)
          << current_notice().text;
      EXPECT_TRUE(current_notice().buttons.empty());
    }
  });
  EXPECT_EQ(read_file(home_ / "report.csv"), "mine");
  EXPECT_EQ(read_file(home_ / "report (1).csv"), kCsv);
  EXPECT_EQ(read_file(home_ / "report (2).csv"), kCsv);
  EXPECT_EQ(read_file(home_ / "profile.csv"), "evil");
  // Nothing else: no partial file of the broken download, no temporary name left.
  EXPECT_EQ(files_in(home_), (std::set<std::string>{"report.csv", "report (1).csv",
                                                    "report (2).csv", "profile.csv"}));
  EXPECT_FALSE(fs::exists(root_ / ".profile"));
  // A finished download has the modes the user's umask gives, not the engine's private ones.
  struct stat status {};
  ASSERT_EQ(::stat((home_ / "report (1).csv").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

// A download that sends a tenth of what it promised and then nothing, its connection left open.
std::string stalled_download() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Disposition: attachment; "
         "filename=stalled.csv\r\nContent-Length: 1000000\r\n\r\n" +
         std::string(100000, 'x');
}

// A download still under way when the application ends leaves nothing behind either: not the
// engine's hidden partial file, not the final name.
TEST_F(Profile, EndingDuringADownloadLeavesNoPartialFile) {
  e2e::RouteServer server({{"/stalled.csv", stalled_download()}});
  ASSERT_TRUE(server.listening());
  e2e::with_page({}, [&](e2e::Driver& d) {
    navigate(d, server.origin() + "/stalled.csv");
    // The engine has written some of it under its hidden name.
    EXPECT_TRUE(d.wait_until(
        [&] {
          for (const std::string& name : files_in(home_))
            if (name.starts_with(".stalled.csv.") && fs::file_size(home_ / name) > 0) return true;
          return false;
        },
        15000))
        << "the download never started";
  });
  EXPECT_EQ(files_in(home_), std::set<std::string>{});
}

// Starts the server's stalled download and closes the window while it runs, until the window
// asks.
::testing::AssertionResult close_while_downloading(e2e::Driver& d, const e2e::RouteServer& server,
                                                   const fs::path& home) {
  navigate(d, server.origin() + "/stalled.csv");
  if (!d.wait_until([&] { return files_in(home).size() == 2; }, 15000))
    return ::testing::AssertionFailure() << "the download never started";
  if (!page_window()) return ::testing::AssertionFailure() << "no window";
  gtk_window_close(GTK_WINDOW(page_window()));
  if (!d.wait_until([] { return close_question() != nullptr; }, 5000))
    return ::testing::AssertionFailure() << "no question";
  return ::testing::AssertionSuccess();
}

// Closing the window while a download is under way asks first: Keep Downloading leaves window
// and download as they were, Close Anyway closes and the download leaves nothing.
TEST_F(Profile, ClosingDuringADownloadAsksFirst) {
  e2e::RouteServer server({{"/stalled.csv", stalled_download()}});
  ASSERT_TRUE(server.listening());
  bool closed = false;
  e2e::with_page({}, [&](e2e::Driver& d) {
    GtkWidget* window = page_window();
    ASSERT_TRUE(close_while_downloading(d, server, home_));
    window_picture(d, close_question(), "close-question-en.png");
    std::set<std::string> texts;
    for (int response : {1, 2}) {
      GtkWidget* button =
          gtk_dialog_get_widget_for_response(GTK_DIALOG(close_question()), response);
      if (button) texts.insert(gtk_button_get_label(GTK_BUTTON(button)));
    }
    EXPECT_EQ(texts, (std::set<std::string>{"Keep Downloading", "Close Anyway"}));
    gtk_dialog_response(GTK_DIALOG(close_question()), 1);  // Keep Downloading
    d.pump(500);
    EXPECT_EQ(close_question(), nullptr);
    EXPECT_EQ(page_window(), window);
    EXPECT_EQ(files_in(home_).size(), 2u) << "the download went on";

    gtk_window_close(GTK_WINDOW(window));
    ASSERT_TRUE(d.wait_until([] { return close_question() != nullptr; }, 5000)) << "no question";
    gtk_dialog_response(GTK_DIALOG(close_question()), 2);  // Close Anyway
    closed = d.wait_until([] { return page_window() == nullptr; }, 10000);
  });
  EXPECT_TRUE(closed) << "the window stayed";
  EXPECT_EQ(files_in(home_), std::set<std::string>{});
}

// The question goes with its reason: the download finishes while it is asked, and the window
// closes as the user asked, with the whole file kept.
TEST_F(Profile, TheCloseQuestionGoesWhenTheDownloadFinishes) {
  e2e::RouteServer server({{"/stalled.csv", stalled_download()}});
  ASSERT_TRUE(server.listening());
  bool closed = false;
  e2e::with_page({}, [&](e2e::Driver& d) {
    ASSERT_TRUE(close_while_downloading(d, server, home_));
    server.finish_stalled(std::string(900000, 'y'));
    closed = d.wait_until([] { return page_window() == nullptr; }, 15000);
    EXPECT_EQ(close_question(), nullptr);
  });
  EXPECT_TRUE(closed) << "the window stayed";
  EXPECT_EQ(files_in(home_), std::set<std::string>{"stalled.csv"});
  EXPECT_EQ(fs::file_size(home_ / "stalled.csv"), 1000000u);
}

// The notice in Persian, right to left, in the XDG download folder; Open and Show in folder reach
// the desktop's default handlers (a recording stand-in), the folder's when no file manager
// answers on the session bus.
TEST_F(Profile, DownloadNoticeInPersianOpensTheFileAndItsFolder) {
  setenv("LANGUAGE", "fa", 1);
  const fs::path downloads = home_ / "Dl";
  fs::create_directories(downloads);
  write_file(home_ / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
  const fs::path log = root_ / "opened.log";
  write_file(root_ / "record.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n",
             0755);
  write_file(
      home_ / ".local/share/applications/recorder.desktop",
      "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + (root_ / "record.sh").string() +
          " %u\nMimeType=text/csv;inode/directory;\nNoDisplay=true\n");
  write_file(home_ / ".config/mimeapps.list",
             "[Default Applications]\ntext/csv=recorder.desktop\n"
             "inode/directory=recorder.desktop\n");
  e2e::RouteServer server({{"/report.csv", attachment("report.csv", kCsv)}});
  ASSERT_TRUE(server.listening());
  e2e::with_page({}, [&](e2e::Driver& d) {
    navigate(d, server.origin() + "/report.csv");
    ASSERT_TRUE(d.wait_until(
        [&] { return current_notice().text.find("«report.csv»") != std::string::npos; }, 15000));
    const Notice notice = current_notice();
    EXPECT_EQ(notice.text, "فایل «report.csv» دانلود شد");
    EXPECT_EQ(notice.buttons, (std::set<std::string>{"باز کردن", "نمایش در پوشه"}));
    EXPECT_TRUE(notice.rtl);
    window_picture(d, notice.bar, "download-notice-fa.png");
    const std::vector<Row> rows = download_rows();
    ASSERT_EQ(rows.size(), 1u);
    gtk_button_clicked(GTK_BUTTON(rows[0].buttons.at("باز کردن")));       // Open
    gtk_button_clicked(GTK_BUTTON(rows[0].buttons.at("نمایش در پوشه")));  // Show in folder
    ASSERT_TRUE(d.wait_until(
        [&] {
          const std::string lines = read_file(log);
          return std::count(lines.begin(), lines.end(), '\n') >= 2;
        },
        10000));
  });
  EXPECT_EQ(read_file(downloads / "report.csv"), kCsv);
  // GIO hands local files to %u as paths.
  EXPECT_EQ(read_file(log), (downloads / "report.csv").string() + "\n" + downloads.string() + "\n");
}

// Presses `keys` on the X server's keyboard, as a person would, with `window` made the active one
// first in the same run of xdotool (tests side by side on the display open windows of their own).
void press(GtkWidget* window, const std::vector<std::string>& keys) {
  const std::string xid = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window)));
  std::vector<std::string> args{"/usr/bin/xdotool", "windowactivate", "--sync", xid, "key"};
  args.insert(args.end(), keys.begin(), keys.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                           nullptr, nullptr, &status, nullptr) &&
              g_spawn_check_wait_status(status, nullptr))
      << "xdotool";
}

// The label of the button that has the keyboard focus in `window`, or "".
std::string focused_button(GtkWidget* window) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  return focus && GTK_IS_BUTTON(focus) && gtk_button_get_label(GTK_BUTTON(focus))
             ? gtk_button_get_label(GTK_BUTTON(focus))
             : "";
}

// The download notice through the downloads of one window: each row's progress while it runs
// (with the time left once a rate is known), its finished, failed or cancelled state after, the
// newest row on top; Cancel leaves nothing; the page keeps its size under the notice; a new
// document takes the ended rows with it and leaves the running one.
TEST_F(Profile, DownloadNoticeFromProgressToTheEnd) {
  const std::string kHtml = "<!doctype html><title>next</title><p>the next page</p>";
  e2e::RouteServer server({
      // 600 kB of 10 MB over three seconds, then nothing, the connection open.
      {"/stalled-slow.bin",
       "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: "
       "attachment; filename=big.bin\r\nContent-Length: 10000000\r\n\r\n" +
           std::string(600000, 'x')},
      {"/stalled.csv", stalled_download()},
      {"/report.csv", attachment("report.csv", kCsv)},
      {"/broken.csv",
       "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Disposition: attachment; "
       "filename=broken.csv\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n" +
           std::string(1000, 'x')},
      {"/next", e2e::RouteServer::answer("Content-Type: text/html\r\n", kHtml)},
  });
  ASSERT_TRUE(server.listening());
  e2e::with_page({}, [&](e2e::Driver& d) {
    GtkWidget* window = page_window();
    ASSERT_NE(window, nullptr);
    const json before = d.eval("return [innerWidth, innerHeight];");

    struct Step {
      const char* path;
      std::vector<std::string> lines;  // the newest row's lines, as regular expressions
      std::set<std::string> buttons;
      std::size_t rows;
      GtkMessageType type;
    };
    const Step steps[] = {
        {"/stalled-slow.bin",
         {"big\\.bin", "[0-9.]+ kB of 10\\.0 MB, [0-9]+ (seconds|minutes?) left"},
         {"Cancel"}, 1, GTK_MESSAGE_INFO},
        {"/stalled.csv", {"stalled\\.csv", "100\\.0 kB of 1\\.0 MB(, .* left)?"}, {"Cancel"}, 2,
         GTK_MESSAGE_INFO},
        {"/report.csv", {"Downloaded “report\\.csv”"}, {"Open", "Show in folder"}, 3,
         GTK_MESSAGE_INFO},
        {"/broken.csv", {"The download of “broken\\.csv” failed: .+"}, {}, 4, GTK_MESSAGE_ERROR},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.path);
      navigate(d, server.origin() + step.path);
      std::vector<Row> rows;
      const auto matches = [&] {
        rows = download_rows();
        if (rows.size() != step.rows || rows[0].lines.size() != step.lines.size()) return false;
        for (std::size_t i = 0; i < step.lines.size(); ++i)
          if (!std::regex_match(rows[0].lines[i], std::regex(step.lines[i]))) return false;
        return true;
      };
      ASSERT_TRUE(d.wait_until(matches, 15000))
          << (rows.empty() ? "no rows"
                           : rows[0].lines.empty() ? "no lines" : rows[0].lines.back());
      std::set<std::string> labels;
      for (const auto& [label, button] : rows[0].buttons) labels.insert(label);
      EXPECT_EQ(labels, step.buttons);
      EXPECT_EQ(gtk_info_bar_get_message_type(GTK_INFO_BAR(current_notice().bar)), step.type);
      if (std::string(step.path) == "/stalled-slow.bin") {
        // Over the page, not above it: the page's viewport keeps its size.
        EXPECT_EQ(d.eval("return [innerWidth, innerHeight];"), before);
        window_picture(d, current_notice().bar, "download-progress-en.png");
        gtk_button_clicked(GTK_BUTTON(rows[0].buttons.at("Cancel")));
        ASSERT_TRUE(d.wait_until([] {
          const auto now = download_rows();
          return !now.empty() && now[0].lines == std::vector<std::string>{
                                                     "The download of “big.bin” was cancelled"};
        })) << "Cancel did not cancel";
      }
    }
    window_picture(d, current_notice().bar, "download-rows-en.png");
    // Nothing of the cancelled one: not its hidden file, not the engine's.
    EXPECT_TRUE(d.wait_until([&] {
      for (const std::string& name : files_in(home_))
        if (name.starts_with(".big.bin.")) return false;
      return true;
    })) << "the cancelled download left a file";

    // A new document: the ended rows go, the running download stays.
    navigate(d, server.origin() + "/next");
    ASSERT_TRUE(d.wait_until([&] {
      const auto rows = download_rows();
      return rows.size() == 1 && rows[0].lines.front() == "stalled.csv";
    })) << download_rows().size() << " rows";
    gtk_button_clicked(GTK_BUTTON(download_rows()[0].buttons.at("Cancel")));
    ASSERT_TRUE(d.wait_until([] {
      const auto rows = download_rows();
      return rows.size() == 1 && rows[0].lines.front().find("cancelled") != std::string::npos;
    }));
    EXPECT_TRUE(d.wait_until([&] { return files_in(home_) == std::set<std::string>{"report.csv"}; }))
        << files_in(home_).size() << " files";
    // The user's ✕: the notice goes.
    gtk_info_bar_response(GTK_INFO_BAR(current_notice().bar), GTK_RESPONSE_CLOSE);
    EXPECT_EQ(current_notice().bar, nullptr);
  });
  EXPECT_EQ(files_in(home_), std::set<std::string>{"report.csv"});
}

// A notice that asks the user something (here one with a button of its own, as the question
// before a foreign page's download has) keeps its place while a download ends; the download's
// row shows once the question has gone.
TEST_F(Profile, DownloadRowsWaitForAnOpenQuestion) {
  e2e::RouteServer server({{"/report.csv", attachment("report.csv", kCsv)}});
  ASSERT_TRUE(server.listening());
  e2e::with_page({}, [&](e2e::Driver& d) {
    GtkWidget* view = e2e::first_widget(
        page_window(), [](GtkWidget* w) { return WEBKIT_IS_WEB_VIEW(w) != FALSE; });
    ASSERT_NE(view, nullptr);
    bool answered = false;
    GtkWidget* question = shell::show_notice(
        view, "A question", shell::NoticeKind::Warning,
        {{"Yes", [&answered](GtkWidget* notice) {
            answered = true;
            gtk_widget_destroy(notice);
          }}});
    ASSERT_NE(question, nullptr);
    navigate(d, server.origin() + "/report.csv");
    ASSERT_TRUE(d.wait_until([&] { return fs::exists(home_ / "report.csv"); }, 15000));
    d.pump(500);
    EXPECT_EQ(current_notice().bar, question) << "the download took the question's place";
    EXPECT_TRUE(download_rows().empty());
    gtk_info_bar_response(GTK_INFO_BAR(question), 0);  // Yes
    EXPECT_TRUE(answered);
    EXPECT_TRUE(d.wait_until([] {
      const auto rows = download_rows();
      return rows.size() == 1 && rows[0].lines.front() == "Downloaded “report.csv”";
    })) << "no row once the question went";
  });
}

// The download notice by the keyboard alone, with real keys (this test runs by itself: the keys go
// to the display's active window): F6 reaches a running row's Cancel and Enter cancels it, leaving
// nothing; F6 goes back to the page; F6 reaches a finished row's Open, Tab its Show in folder, and
// Escape closes the notice and gives the keyboard back to the page.
TEST_F(Profile, DownloadNoticeByKeyboard) {
  e2e::RouteServer server({{"/stalled.csv", stalled_download()},
                           {"/report.csv", attachment("report.csv", kCsv)}});
  ASSERT_TRUE(server.listening());
  e2e::with_page({}, [&](e2e::Driver& d) {
    GtkWidget* window = page_window();
    ASSERT_NE(window, nullptr);
    const auto page_has_keyboard = [&] {
      return static_cast<bool>(WEBKIT_IS_WEB_VIEW(gtk_window_get_focus(GTK_WINDOW(window))));
    };
    navigate(d, server.origin() + "/stalled.csv");
    ASSERT_TRUE(d.wait_until([] {
      const auto rows = download_rows();
      return rows.size() == 1 && rows[0].buttons.count("Cancel");
    }, 15000));
    press(window, {"F6"});
    ASSERT_TRUE(d.wait_until([&] { return focused_button(window) == "Cancel"; }))
        << "F6 did not reach the notice";
    press(window, {"Return"});
    ASSERT_TRUE(d.wait_until([] {
      const auto rows = download_rows();
      return rows.size() == 1 &&
             rows[0].lines == std::vector<std::string>{"The download of “stalled.csv” was cancelled"};
    })) << "Enter on Cancel did not cancel";
    EXPECT_TRUE(d.wait_until([&] { return files_in(home_).empty(); })) << "the download left a file";
    press(window, {"F6"});
    EXPECT_TRUE(d.wait_until(page_has_keyboard)) << "F6 did not go back to the page";

    navigate(d, server.origin() + "/report.csv");
    ASSERT_TRUE(d.wait_until([] {
      const auto rows = download_rows();
      return !rows.empty() && rows[0].lines.front() == "Downloaded “report.csv”";
    }, 15000));
    press(window, {"F6"});
    EXPECT_TRUE(d.wait_until([&] { return focused_button(window) == "Open"; })) << "F6";
    press(window, {"Tab"});
    EXPECT_TRUE(d.wait_until([&] { return focused_button(window) == "Show in folder"; })) << "Tab";
    press(window, {"Escape"});
    EXPECT_TRUE(d.wait_until([] { return current_notice().bar == nullptr; })) << "Escape";
    EXPECT_TRUE(d.wait_until(page_has_keyboard)) << "Escape left the keyboard nowhere";
  });
  EXPECT_EQ(files_in(home_), std::set<std::string>{"report.csv"});
}

// Every folder 0700, no file readable or writable by group or others, after pages stored local
// storage, IndexedDB and cookies; the engine's old folders (named after the program) moved into
// the new ones; the web process under seccomp in a mount namespace that does not hold the home
// folder's own files.
TEST_F(Profile, WebDataIsPrivateMovedOnceAndTheWebProcessSandboxed) {
  // The toolkit names the program after argv[0], and the engine named its folders after that.
  const std::string program = program_invocation_short_name;
  write_file(home_ / ".local/share" / program / "localstorage/kept.txt", "old", 0644);
  write_file(home_ / ".cache" / program / "WebKitCache/kept.txt", "old", 0644);
  write_file(home_ / "secret.txt", "not for pages");
  // The user's cache folder: another program's cache and the engine's own HTTP cache are out of
  // the web process's view; of the cache folder it sees only GStreamer's list of plugins.
  write_file(home_ / ".cache/other-program/cache.bin", "not for pages");
  const struct {
    fs::path path;
    bool seen;
  } cache_view[] = {
      {home_ / ".cache/other-program/cache.bin", false},
      {home_ / ".cache" / fomel::identity::kIdentifier / "WebKitCache", false},
      {home_ / ".cache" / fomel::identity::kIdentifier / "hsts-storage.sqlite", false},
      {home_ / ".cache" / fomel::identity::kIdentifier / "gstreamer-1.0", true},
  };
  std::vector<std::pair<std::string, bool>> seen_in_cache;
  std::string cache_mounts;
  e2e::RouteServer server(
      {{"/page", e2e::RouteServer::answer("Content-Type: text/html\r\n"
                                          "Set-Cookie: persist=1; Max-Age=86400\r\n",
                                          "<!doctype html><p>stored</p>")}});
  ASSERT_TRUE(server.listening());
  std::string seccomp;
  bool sees_home = true;
  e2e::with_page({}, [&](e2e::Driver& d) {
    navigate(d, server.origin() + "/page");
    ASSERT_TRUE(d.wait_until([&] { return d.loads >= 2; }, 15000));
    const json stored = d.eval(R"(
      localStorage.setItem('k', 'v');
      await new Promise((resolve, reject) => {
        const open = indexedDB.open('db', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('s');
        open.onsuccess = () => {
          const tx = open.result.transaction('s', 'readwrite');
          tx.objectStore('s').put('v', 'k');
          tx.oncomplete = resolve;
          tx.onerror = reject;
        };
        open.onerror = reject;
      });
      return localStorage.getItem('k');)");
    EXPECT_EQ(stored, "v");
    // The web process is a child of bubblewrap, below this process.
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string status = read_file(entry.path() / "status");
      if (status.find("Name:\tWebKitWebProces") == std::string::npos) continue;
      // Only this test's own: the one whose process tree leads back here.
      pid_t pid = std::atoi(entry.path().filename().c_str());
      bool mine = false;
      for (int hops = 0; hops < 6 && pid > 1 && !mine; ++hops) {
        std::istringstream stat(read_file("/proc/" + std::to_string(pid) + "/stat"));
        std::string skip;
        pid_t parent = 0;
        stat >> skip >> skip >> skip >> parent;
        mine = parent == getpid();
        pid = parent;
      }
      if (!mine) continue;
      const auto at = status.find("Seccomp:\t");
      seccomp = at == std::string::npos ? "" : status.substr(at + 9, 1);
      sees_home = fs::exists(entry.path() / "root" / home_.relative_path() / "secret.txt");
      for (const auto& c : cache_view) {
        seen_in_cache.emplace_back(c.path.string(),
                                   fs::exists(entry.path() / "root" / c.path.relative_path()));
      }
      // Every mount of the sandbox under the user's cache folder, by its mount point.
      std::istringstream mounts(read_file(entry.path() / "mountinfo"));
      for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point.starts_with((home_ / ".cache").string())) cache_mounts += point + "\n";
      }
    }
  });
  EXPECT_EQ(seccomp, "2");
  EXPECT_FALSE(sees_home);
  ASSERT_EQ(seen_in_cache.size(), std::size(cache_view));
  for (std::size_t i = 0; i < std::size(cache_view); ++i) {
    EXPECT_EQ(seen_in_cache[i].second, cache_view[i].seen) << seen_in_cache[i].first;
  }
  // Without XDG_RUNTIME_DIR GLib's runtime folder is the cache folder, and the engine puts its
  // D-Bus proxy's socket there, read-only.
  const std::string proxy_socket =
      std::getenv("XDG_RUNTIME_DIR") ? "" : (home_ / ".cache/webkitgtk/bus").string() + "\n";
  EXPECT_EQ(cache_mounts,
            proxy_socket +
                (home_ / ".cache" / fomel::identity::kIdentifier / "gstreamer-1.0").string() +
                "\n");

  EXPECT_FALSE(fs::exists(home_ / ".local/share" / program));
  EXPECT_FALSE(fs::exists(home_ / ".cache" / program));
  EXPECT_EQ(read_file(data() / "localstorage/kept.txt"), "old");
  EXPECT_EQ(read_file(cache() / "WebKitCache/kept.txt"), "old");
  EXPECT_TRUE(fs::exists(data() / "cookies.sqlite"));
  int files = 0;
  for (const fs::path& top : {data(), cache()}) {
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (entry.is_symlink()) continue;
      const auto perms = static_cast<unsigned>(entry.status().permissions());
      SCOPED_TRACE(entry.path().string());
      if (entry.is_directory()) {
        EXPECT_EQ(perms, 0700u);
      } else {
        ++files;
        EXPECT_EQ(perms & 077u, 0u);
      }
    }
    EXPECT_EQ(static_cast<unsigned>(fs::status(top).permissions()), 0700u);
  }
  EXPECT_GT(files, 4);  // cookies, local storage, IndexedDB and the cache were written
}

// Restart: a cookie with an expiry comes back, a session cookie does not.
TEST_F(Profile, RestartKeepsPersistentCookiesAndDropsSessionCookies) {
  e2e::RouteServer server({
      {"/set", e2e::RouteServer::answer("Content-Type: text/html\r\n"
                                        "Set-Cookie: persist=1; Max-Age=86400\r\n"
                                        "Set-Cookie: session=1\r\n",
                                        "<!doctype html><p>set</p>")},
      {"/check", e2e::RouteServer::answer("Content-Type: text/html\r\n", "<!doctype html>")},
  });
  ASSERT_TRUE(server.listening());
  for (const char* path : {"/set", "/set", "/check"}) {
    SCOPED_TRACE(path);
    const std::string address = server.origin() + path;
    const char* argv[] = {DATA_CHILD, address.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, DATA_CHILD, nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Within one process both cookies go back; the second start sends only the lasting one.
  auto cookie_line = [](const std::string& request) {
    const auto at = request.find("\r\nCookie: ");
    return at == std::string::npos
               ? std::string()
               : request.substr(at + 10, request.find("\r\n", at + 2) - at - 10);
  };
  EXPECT_EQ(cookie_line(requests[0]), "");
  EXPECT_EQ(cookie_line(requests[1]), "persist=1");
  EXPECT_EQ(cookie_line(requests[2]), "persist=1");
}

// Notifications are granted, without a prompt, to the pages the access policy admits for the
// window; location (which asks without a click) is denied everywhere.
TEST_F(Profile, NotificationsForAdmittedPagesOnlyAndNoOtherPermission) {
  struct Case {
    const char* address;
    const char* notification;
  } cases[] = {
      {e2e::kServicePage, "granted"},
      {"https://example.com/app/wealth", "default"},
      {"https://app.fomel.io.example.com/", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    e2e::Page page;
    page.address = c.address;
    e2e::with_page(page, [&](e2e::Driver& d) {
      const json seen = d.eval(R"(
        const location_code = await new Promise(resolve =>
          navigator.geolocation.getCurrentPosition(() => resolve(0), e => resolve(e.code)));
        return { notification: Notification.permission, location: location_code };)");
      EXPECT_EQ(seen["notification"], c.notification) << seen.dump();
      EXPECT_EQ(seen["location"], 1) << seen.dump();  // PERMISSION_DENIED
    });
  }
}

}  // namespace
