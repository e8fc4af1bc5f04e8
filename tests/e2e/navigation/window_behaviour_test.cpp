// What the window does for its user, in a real web view: the runtime's error page when a load
// fails and the page by itself once its server is up; the crash page and the reload after the web
// process is killed; the notice of a page that stops answering; clicked foreign links, new
// windows and the context menu's link item reaching the desktop's default handler with the exact
// address while the page stays; keys and mouse buttons; closing through beforeunload.
// Input is synthesized as GDK events on the window, so no test moves the display's one pointer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "harness.h"
#include "loopback_server.h"
#include "route_server.h"
#include "route_server.h"
#include "shell/runtime/gobject_ptr.h"
#include "shown_dialog.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The test's own desktop: XDG folders of this process under the build folder (tests run side by
// side), English unless the test is told otherwise; set before GLib reads (and keeps) any of them.
struct TestDesktop {
  std::string root = std::string(NAV_TEST_DIR) + "/xdg-" + std::to_string(getpid());
  TestDesktop() {
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // One cache for all: the engine's helpers still write theirs after this process has gone.
    setenv("XDG_CACHE_HOME", NAV_TEST_DIR "/cache", 1);
    // The system's data without its programs (applications/): a test never starts the user's
    // real browser or phone, while GTK still finds the MIME database, icons and schemas.
    const std::string share = root + "/share";
    std::filesystem::create_directories(share);
    for (const char* part : {"mime", "icons", "glib-2.0", "themes"}) {
      std::error_code ignored;
      std::filesystem::create_directory_symlink(std::string("/usr/share/") + part,
                                                share + "/" + part, ignored);
    }
    setenv("XDG_DATA_DIRS", share.c_str(), 1);
    setenv("SCREENSHOT_DIR", NAV_TEST_DIR, 0);
    if (!std::getenv("EXPECT_UI_LANGUAGE")) setenv("LANGUAGE", "en", 1);
  }
  ~TestDesktop() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
} test_desktop;

std::string env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// The desktop's default handler for http, https, mailto and tel, found by GIO as it finds the
// user's browser: a desktop file in the test's XDG data folder, the default in its mimeapps.list.
// Its program appends every address it is given to a file.
struct StandInHandler {
  fs::path log;
  StandInHandler() {
    const fs::path data = env("XDG_DATA_HOME"), config = env("XDG_CONFIG_HOME");
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    log = data / "launched.txt";
    fs::remove(log);
    const fs::path program = data / "record-uri";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    std::ofstream(data / "applications" / "standin-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" << program.string()
        << " %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
           "x-scheme-handler/mailto;x-scheme-handler/tel;\n";
    std::ofstream mimeapps(config / "mimeapps.list");
    mimeapps << "[Default Applications]\n";
    for (const char* scheme : {"http", "https", "mailto", "tel"})
      mimeapps << "x-scheme-handler/" << scheme << "=standin-browser.desktop\n";
  }
  std::vector<std::string> launched() const {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

void find_views(GtkWidget* widget, gpointer out) {
  if (WEBKIT_IS_WEB_VIEW(widget)) *static_cast<WebKitWebView**>(out) = WEBKIT_WEB_VIEW(widget);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), find_views, out);
}

GtkWidget* main_window() {
  GtkWidget* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (GTK_IS_WINDOW(l->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "e2e") == 0)
      found = GTK_WIDGET(l->data);
  }
  g_list_free(tops);
  return found;
}

WebKitWebView* main_view() {
  WebKitWebView* view = nullptr;
  if (GtkWidget* window = main_window()) find_views(window, &view);
  return view;
}

void find_info_bars(GtkWidget* widget, gpointer out) {
  if (GTK_IS_INFO_BAR(widget)) *static_cast<GtkWidget**>(out) = widget;
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), find_info_bars, out);
}

// The window's notice bar when it is shown.
GtkWidget* shown_notice() {
  GtkWidget* bar = nullptr;
  if (GtkWidget* window = main_window()) find_info_bars(window, &bar);
  return bar && gtk_widget_get_visible(bar) ? bar : nullptr;
}

GdkSeat* seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

void button(WebKitWebView* view, double x, double y, guint number, guint state = 0) {
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = number;
    event->button.state = state;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat()));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// A key pressed and released in `target` (the page's window unless told otherwise).
void key(guint keyval, guint state = 0, GtkWidget* target = nullptr) {
  GtkWidget* window = target ? target : main_window();
  ASSERT_NE(window, nullptr);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &n) &&
        n > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat()));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// Left button (or `number`) at the centre of the element `selector`.
void click(e2e::Driver& d, const std::string& selector, guint number = 1) {
  const json at =
      d.eval("const r = document.querySelector(" + json(selector).dump() +
             ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];");
  ASSERT_TRUE(at.is_array()) << selector << ": " << at;
  button(main_view(), at[0].get<double>(), at[1].get<double>(), number);
}

// Evaluates `body` until it returns a truthy value; that value, or null after `timeout_ms`.
json wait_for(e2e::Driver& d, const std::string& body, int timeout_ms = 10000) {
  const gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  while (g_get_monotonic_time() < end) {
    json v = d.eval(body);
    if (!v.is_null() && v != false && !v.contains("script_error")) return v;
    d.pump(100);
  }
  return nullptr;
}

// A script for wait_for: the path once the document at `path` has loaded.
std::string pathname_is(const std::string& path) {
  return "return location.pathname === " + json(path).dump() +
         " && document.readyState === 'complete' && location.pathname;";
}

// The page's script dialogs (beforeunload's question among them) as they come, each answered
// with `confirm`.
// The page's beforeunload question (the runtime's own), or null.
GtkWidget* leave_question() { return fomel::testing::shown_message_dialog(); }

// Answers the page's questions as `confirm` says: the runtime's own question for beforeunload
// (Leave Page or Stay on Page), the engine's script dialogs (confirm or not); `seen` lists them.
struct ScriptDialogs {
  std::vector<WebKitScriptDialogType> seen;
  bool confirm = false;
  guint poll = 0;
  ScriptDialogs() = default;
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;
  ~ScriptDialogs() {
    if (poll) g_source_remove(poll);
  }
  void answer_in(WebKitWebView* view) {
    const auto on_dialog = +[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
      auto* self = static_cast<ScriptDialogs*>(data);
      self->seen.push_back(webkit_script_dialog_get_dialog_type(dialog));
      webkit_script_dialog_confirm_set_confirmed(dialog, self->confirm);
      return TRUE;
    };
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_dialog), this);
    poll = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<ScriptDialogs*>(data);
          if (GtkWidget* question = leave_question()) {
            self->seen.push_back(WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM);
            gtk_dialog_response(GTK_DIALOG(question), self->confirm ? 2 : 1);
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  }
};

// A window that loads `address` itself (a loopback server's page).
e2e::Page page_at(const std::string& address) {
  e2e::Page page;
  page.address = address;
  page.load_address = true;
  return page;
}

std::uint16_t unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

void snapshot(e2e::Driver& d, const std::string& name) {
  const std::string dir = env("SCREENSHOT_DIR");
  if (dir.empty()) return;
  bool done = false;
  struct Job {
    std::string path;
    bool* done;
  };
  webkit_web_view_get_snapshot(
      main_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        if (cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
          cairo_surface_write_to_png(surface, job->path.c_str());
          cairo_surface_destroy(surface);
        }
        *job->done = true;
      },
      new Job{dir + "/" + name + ".png", &done});
  d.wait_until([&] { return done; }, 5000);
  // The whole screen with the window's own widgets, for a person to look at.
  if (const std::string screen = env("SCREENSHOT_SCREEN_DIR"); !screen.empty()) {
    d.pump(300);
    const std::string command = "import -window root " + screen + "/" + name + ".png";
    g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
}

// The runtime page now shown: its kind, language, direction, heading and address.
constexpr const char* kRuntimePage = R"(
  const main = document.querySelector('main[data-kind]');
  return main && { kind: main.dataset.kind, lang: document.documentElement.lang,
                   dir: document.documentElement.dir, title: document.querySelector('h1').textContent,
                   button: document.getElementById('again').textContent,
                   host: document.querySelector('bdi') && document.querySelector('bdi').textContent,
                   back: !!document.getElementById('back') };)";

// The web process of this program's view (a descendant of this process named by WebKit).
pid_t web_process() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (line.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    for (pid_t pid = std::stoi(name); pid > 1;) {
      std::ifstream parent_stat("/proc/" + std::to_string(pid) + "/stat");
      std::string parent_line;
      std::getline(parent_stat, parent_line);
      std::istringstream fields(parent_line.substr(parent_line.rfind(')') + 2));
      char state;
      pid_t ppid = 0;
      fields >> state >> ppid;
      if (ppid == getpid()) return std::stoi(name);
      pid = ppid;
    }
  }
  return 0;
}

}  // namespace

TEST(LoadFailure, ErrorPageThenThePanelByItself) {
  const std::string lang = env("EXPECT_UI_LANGUAGE", "en");
  const std::uint16_t port = unused_port();
  e2e::Page page;
  page.address = "http://127.0.0.1:" + std::to_string(port) + "/app/wealth?standalone=1";
  page.load_address = true;
  std::unique_ptr<e2e::LoopbackServer> server;
  e2e::with_page(page, [&](e2e::Driver& d) {
    const json shown = wait_for(d, kRuntimePage);
    ASSERT_TRUE(shown.is_object()) << "no error page";
    const bool online = g_network_monitor_get_network_available(g_network_monitor_get_default());
    EXPECT_EQ(shown["kind"], online ? "unreachable" : "offline");
    EXPECT_EQ(shown["lang"], lang);
    EXPECT_EQ(shown["dir"], lang == "fa" ? "rtl" : "ltr");
    const std::map<std::string, std::map<std::string, std::string>> titles{
        {"en", {{"unreachable", "The service can't be reached"}, {"offline", "You are offline"}}},
        {"fa", {{"unreachable", "سرویس در دسترس نیست"}, {"offline", "اتصال به شبکه برقرار نیست"}}}};
    EXPECT_EQ(shown["title"], titles.at(lang).at(shown["kind"]));
    EXPECT_EQ(shown["button"], lang == "fa" ? "تلاش دوباره" : "Try again");
    // The page stands in for the failed address, which a reload therefore loads again.
    EXPECT_STREQ(webkit_web_view_get_uri(main_view()), page.address.c_str());
    snapshot(d, "error-page-" + lang);

    server = std::make_unique<e2e::LoopbackServer>(
        "127.0.0.1", "<!doctype html><title>panel</title><p id=panel>the panel</p>", port);
    ASSERT_TRUE(server->listening());
    const gint64 up = g_get_monotonic_time();
    EXPECT_EQ(wait_for(d, "return !!document.getElementById('panel');", 15000), true)
        << "the panel did not come back by itself";
    std::printf("panel loaded %.1f s after its server came up\n",
                double(g_get_monotonic_time() - up) / G_USEC_PER_SEC);
  });
}

void find_progress_bars(GtkWidget* widget, gpointer out) {
  if (GTK_IS_PROGRESS_BAR(widget)) *static_cast<GtkWidget**>(out) = widget;
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), find_progress_bars, out);
}

// A server that takes the connection and never answers: the page loads and loads, and the bar
// over the page says so; stopping the load is no failure to show.
TEST(LoadFailure, ProgressWhileTheServerSaysNothing) {
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&sa), &len);
  e2e::LoopbackServer first("127.0.0.1", "<!doctype html><p id=first>first</p>");
  e2e::Page page;
  page.address = first.origin() + "/";
  page.load_address = true;
  e2e::with_page(page, [&](e2e::Driver& d) {
    WebKitWebView* view = main_view();
    GtkWidget* bar = nullptr;
    find_progress_bars(main_window(), &bar);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(bar)) << "a bar after the page has loaded";
    // Where a widget's top left corner is in the window.
    const auto at = [](GtkWidget* widget) {
      int x = -1, y = -1;
      gtk_widget_translate_coordinates(widget, main_window(), 0, 0, &x, &y);
      return std::pair{x, y};
    };
    // Something above the page in the window's box, as a menu bar or a notice is.
    GtkWidget* above = gtk_label_new("above the page");
    gtk_widget_set_size_request(above, -1, 40);
    gtk_box_pack_start(GTK_BOX(gtk_widget_get_parent(GTK_WIDGET(view))), above, FALSE, FALSE, 0);
    gtk_widget_show(above);
    d.pump(300);
    const auto page_at = at(GTK_WIDGET(view));
    EXPECT_GE(page_at.second, 40);
    const std::string address = "http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/";
    webkit_web_view_load_uri(view, address.c_str());
    d.pump(1500);
    EXPECT_TRUE(webkit_web_view_is_loading(view));
    EXPECT_TRUE(gtk_widget_get_mapped(bar));
    // Over the page's top edge, which has not moved.
    EXPECT_EQ(at(bar), page_at);
    EXPECT_EQ(at(GTK_WIDGET(view)), page_at);
    EXPECT_GT(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.0);
    webkit_web_view_stop_loading(view);
    EXPECT_TRUE(d.wait_until([&] { return !gtk_widget_get_visible(bar); }));
    d.pump(300);
    EXPECT_EQ(d.eval("return !!document.getElementById('first');"), true)
        << "stopping the load showed something other than the page";
  });
  ::close(silent);
}

// An https server on 127.0.0.1 with a self-signed certificate that nothing trusts: it presents
// the certificate to every connection and serves nothing.
class UntrustedServer {
 public:
  UntrustedServer() {
    GError* error = nullptr;
    certificate_ = g_tls_certificate_new_from_file(UNTRUSTED_PEM, &error);
    EXPECT_NE(certificate_, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    g_socket_listener_add_address(listener_, any_port, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                  nullptr, &bound, &error);
    g_clear_error(&error);
    if (bound) port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_clear_object(&bound);
    g_object_unref(any_port);
    g_object_unref(loopback);
    thread_ = std::thread([this] {
      while (GSocketConnection* connection =
                 g_socket_listener_accept(listener_, nullptr, cancel_, nullptr)) {
        if (GIOStream* tls =
                g_tls_server_connection_new(G_IO_STREAM(connection), certificate_, nullptr)) {
          g_tls_connection_handshake(G_TLS_CONNECTION(tls), cancel_, nullptr);
          g_object_unref(tls);
        }
        g_object_unref(connection);
      }
    });
  }
  ~UntrustedServer() {
    g_cancellable_cancel(cancel_);
    thread_.join();
    g_object_unref(listener_);
    g_object_unref(cancel_);
    g_clear_object(&certificate_);
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  bool listening() const { return certificate_ && port_ != 0; }

 private:
  GTlsCertificate* certificate_ = nullptr;
  GSocketListener* listener_ = g_socket_listener_new();
  GCancellable* cancel_ = g_cancellable_new();
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A certificate the engine does not trust: the runtime's page says so in plain words, offers
// only to try again, and trying again meets the same refusal.
TEST(LoadFailure, UntrustedCertificateHasNoWayPast) {
  UntrustedServer server;
  ASSERT_TRUE(server.listening());
  e2e::Page page;
  page.address = server.origin() + "/app/wealth";
  page.load_address = true;
  e2e::with_page(page, [&](e2e::Driver& d) {
    json shown = wait_for(d, kRuntimePage);
    ASSERT_TRUE(shown.is_object()) << "no certificate page";
    EXPECT_EQ(shown["kind"], "certificate");
    EXPECT_EQ(shown["title"], "This connection is not trusted");
    EXPECT_EQ(d.eval("return [...document.querySelectorAll('button, a, input')].map(e => e.id);"),
              json::array({"again"}));
    snapshot(d, "certificate-page");
    d.eval("window.before = true; return null;");
    click(d, "#again");
    shown = wait_for(d, std::string("if (window.before) return null;") + kRuntimePage);
    ASSERT_TRUE(shown.is_object()) << "trying again did not meet the refusal";
    EXPECT_EQ(shown["kind"], "certificate");
  });
}

// The error page stands in for an address the policy admits, and still calls nothing: https to
// the service, through a proxy that refuses every connection, fails the same way offline.
TEST(LoadFailure, RuntimePageHasNoCommandRights) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(unused_port());
  setenv("https_proxy", proxy.c_str(), 1);
  setenv("http_proxy", proxy.c_str(), 1);
  e2e::Page page;
  page.load_address = true;  // the service's panel address, https
  e2e::with_page(page, [&](e2e::Driver& d) {
    const json shown = wait_for(d, kRuntimePage);
    ASSERT_TRUE(shown.is_object()) << "no error page";
    EXPECT_STREQ(webkit_web_view_get_uri(main_view()), e2e::kServicePage);
    for (const char* command : {"tts_available", "plugin:app|version"}) {
      EXPECT_EQ(d.eval(std::string("return await call('") + command + "', {});"),
                (json{{"err", std::string("Command ") + command + " not allowed by ACL"},
                      {"type", "string"}}));
    }
  });
}

// Whether `pid` is still a process that has not ended (a zombie has).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Input until the engine finds the web process does not answer (it judges by input left
// unanswered) and the notice comes.
bool input_until_notice(e2e::Driver& d, guint keyval) {
  gint64 last_input = 0;
  return d.wait_until(
      [&] {
        if (g_get_monotonic_time() - last_input > G_USEC_PER_SEC) {
          gtk_widget_grab_focus(GTK_WIDGET(main_view()));
          button(main_view(), 10, 10, 1);
          key(keyval);
          last_input = g_get_monotonic_time();
        }
        return shown_notice() != nullptr;
      },
      20000);
}

constexpr const char* kPanel = "<!doctype html><title>panel</title><p id=panel>the panel</p>";

// The window on the loopback server's panel.
e2e::Page panel_page(const e2e::LoopbackServer& server) {
  e2e::Page page;
  page.address = server.origin() + "/app/wealth";
  page.load_address = true;
  return page;
}

TEST(WebProcess, CrashPageThenOneReloadThenTheUsersChoice) {
  e2e::LoopbackServer server("127.0.0.1", kPanel);
  ASSERT_TRUE(server.listening());
  const e2e::Page page = panel_page(server);
  e2e::with_page(page, [&](e2e::Driver& d) {
    const std::string panel_again = "return !!document.getElementById('panel') && !window.before;";
    d.eval("window.before = true; return null;");
    const pid_t first = web_process();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    json shown = wait_for(d, kRuntimePage);
    ASSERT_TRUE(shown.is_object()) << "no crash page";
    EXPECT_EQ(shown["kind"], "crashed");
    EXPECT_EQ(shown["title"], "The page stopped working");
    EXPECT_STREQ(webkit_web_view_get_uri(main_view()), page.address.c_str());
    snapshot(d, "crash-page");
    EXPECT_EQ(wait_for(d, panel_again), true) << "no reload after the crash";

    // Again within the minute: the crash page stays until the user reloads, with Enter on its
    // Reload, which has the keyboard even when the window's focus had gone (a notice the user
    // was in closed with the crash), or with a click.
    struct Reload {
      const char* how;
      bool keyboard;
    } const reloads[] = {{"Enter", true}, {"click", false}};
    pid_t last = first;
    for (const Reload& reload : reloads) {
      SCOPED_TRACE(reload.how);
      d.eval("window.before = true; return null;");
      const pid_t next = web_process();
      ASSERT_GT(next, 0);
      EXPECT_NE(next, last);
      last = next;
      if (reload.keyboard) gtk_window_set_focus(GTK_WINDOW(main_window()), nullptr);
      ASSERT_EQ(::kill(next, SIGKILL), 0);
      shown = wait_for(d, kRuntimePage);
      ASSERT_TRUE(shown.is_object()) << "no crash page again";
      EXPECT_EQ(shown["title"], "The page stopped working again");
      d.pump(2500);  // longer than the first crash's reload took
      EXPECT_TRUE(d.eval(kRuntimePage).is_object()) << "reloaded by itself again";
      if (reload.keyboard) {
        EXPECT_EQ(d.eval("return document.activeElement.id;"), "again");
        key(GDK_KEY_Return);
      } else {
        click(d, "#again");
      }
      EXPECT_EQ(wait_for(d, "return !!document.getElementById('panel') && !window.before;"), true)
          << "the crash page's Reload did not bring the page back";
    }
  });
}

TEST(WebProcess, StuckPageGetsANoticeThatReloads) {
  e2e::LoopbackServer server("127.0.0.1", kPanel);
  e2e::with_page(panel_page(server), [&](e2e::Driver& d) {
    d.eval("window.before = true; setTimeout(() => { for (;;) {} }, 50); return null;");
    d.pump(200);
    ASSERT_TRUE(input_until_notice(d, GDK_KEY_a)) << "no notice";
    gtk_info_bar_response(GTK_INFO_BAR(shown_notice()), 1);  // Reload
    EXPECT_EQ(wait_for(d, "return !!document.getElementById('panel') && !window.before;"), true);
    EXPECT_EQ(shown_notice(), nullptr);
  });
}

// A stopped web process (SIGSTOP): the notice comes with input; after Wait it comes back with
// the next key while the process still does not answer; F5 does what the notice's Reload does,
// in a new web process. A stopped process left when the window closes ends with it.
TEST(WebProcess, AStoppedPageStaysReachableAndEndsWithTheWindow) {
  e2e::LoopbackServer server("127.0.0.1", kPanel);
  pid_t left = 0;
  e2e::with_page(panel_page(server), [&](e2e::Driver& d) {
    d.eval("window.before = true; return null;");
    const pid_t stopped = web_process();
    ASSERT_GT(stopped, 0);
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
    ASSERT_TRUE(input_until_notice(d, GDK_KEY_a)) << "no notice";
    gtk_info_bar_response(GTK_INFO_BAR(shown_notice()), 0);  // Wait
    d.pump(200);
    ASSERT_EQ(shown_notice(), nullptr);
    key(GDK_KEY_b);
    EXPECT_TRUE(d.wait_until([] { return shown_notice() != nullptr; }, 2000))
        << "no notice after Wait";
    key(GDK_KEY_F5);
    // A new web process starts and loads: slow on a busy machine.
    EXPECT_EQ(wait_for(d, "return !!document.getElementById('panel') && !window.before;", 30000),
              true)
        << "F5 did not reload the stopped page";
    const pid_t fresh = web_process();
    EXPECT_NE(fresh, stopped);
    EXPECT_FALSE(alive(stopped)) << "the stopped process was left behind";
    EXPECT_EQ(shown_notice(), nullptr);

    // Stopped again, and the window closes.
    ASSERT_EQ(::kill(fresh, SIGSTOP), 0);
    ASSERT_TRUE(input_until_notice(d, GDK_KEY_c)) << "no notice the second time";
    left = fresh;
    gtk_window_close(GTK_WINDOW(main_window()));
    d.wait_until([] { return main_window() == nullptr; }, 5000);
  });
  ASSERT_GT(left, 0);
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (alive(left) && g_get_monotonic_time() < end) g_usleep(10000);
  EXPECT_FALSE(alive(left)) << "the stopped web process outlived the window";
  if (alive(left)) ::kill(left, SIGKILL);
}

// A stand-in notification server (notification_server.py) on a session bus of the test's own,
// which reports a click on every notification a second after it came; gone with the test.
class StandInNotifications {
 public:
  StandInNotifications() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // The bus of this process from now on, and of the engine's; GLib's test bus hides the
    // display (against X11's own bus start), which the window needs.
    const std::string display = env("DISPLAY");
    g_test_dbus_up(bus_);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    const gchar* argv[] = {"/usr/bin/python3", NOTIFICATION_SERVER, nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, nullptr,
                                  &out, nullptr, nullptr))
      return;
    out_ = out;
    const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < end && output().find("ready\n") == std::string::npos)
      g_usleep(10000);
    ready_ = output().find("ready\n") != std::string::npos;
  }
  ~StandInNotifications() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
    if (out_ >= 0) ::close(out_);
    // The bus stays up until this process ends (its watcher ends it then): taking it down now
    // would end this process, whose connections leave with the bus.
  }
  bool ready() const { return ready_; }
  // What the server printed so far: "ready", then "notify <summary> <actions>" and
  // "clicked <id>" lines. Never waits: the window's loop must run meanwhile.
  const std::string& output() {
    char buf[512];
    for (pollfd p{out_, POLLIN, 0}; out_ >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      text_.append(buf, static_cast<std::size_t>(n));
    }
    return text_;
  }

 private:
  GTestDBus* bus_ = nullptr;
  GPid pid_ = 0;
  int out_ = -1;
  bool ready_ = false;
  std::string text_;
};

bool iconified(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

// A click on one of the page's desktop notifications brings the minimised window back, and the
// page hears of the click.
TEST(Notifications, AClickBringsTheWindowUp) {
  StandInNotifications server;
  ASSERT_TRUE(server.ready()) << "no stand-in notification server";
  e2e::Page page;  // the service's address: notifications are granted without a prompt
  e2e::with_page(page, [&](e2e::Driver& d) {
    GtkWidget* window = main_window();
    ASSERT_NE(window, nullptr);
    gtk_window_iconify(GTK_WINDOW(window));
    ASSERT_TRUE(d.wait_until([&] { return iconified(window); })) << "not minimised";
    EXPECT_EQ(d.eval("const n = new Notification('Portfolio', { body: 'updated' });"
                     "n.onclick = () => { window.clicked = true; }; return Notification.permission;"),
              "granted");
    ASSERT_TRUE(d.wait_until(
        [&] { return server.output().find("clicked 1\n") != std::string::npos; }, 10000))
        << server.output();
    EXPECT_NE(server.output().find("notify Portfolio"), std::string::npos) << server.output();
    EXPECT_TRUE(d.wait_until([&] { return !iconified(window); }, 10000))
        << "the window stayed minimised";
    EXPECT_EQ(wait_for(d, "return window.clicked === true;"), true) << "the page heard no click";
  });
}

constexpr const char* kLinks = R"html(<!doctype html><html><body style="margin:0">
<p><a id=foreign href="https://example.org/path?q=1&amp;x=%20y#frag">foreign</a></p>
<p><a id=mail href="mailto:someone@example.org?subject=Hi%20there">mail</a></p>
<p><a id=tel href="tel:+982112345678">tel</a></p>
<p><a id=blank target=_blank href="https://example.com/blank">foreign, new window</a></p>
<p><a id=ftp href="ftp://example.org/file">ftp</a></p>
<p><button id=open onclick="window.open('https://example.com/popup?a=b')">open</button></p>
<p><a id=scripted href="https://example.net/scripted">scripted</a></p>
<p><a id=service href="https://app.fomel.io/app/next">service</a></p>
</body></html>)html";

TEST(Links, ForeignLinksAndNewWindowsGoToTheDesktop) {
  StandInHandler handler;
  e2e::Page page;
  page.html = kLinks;
  e2e::with_page(page, [&](e2e::Driver& d) {
    const std::vector<std::string> expected{
        "https://example.org/path?q=1&x=%20y#frag", "mailto:someone@example.org?subject=Hi%20there",
        "tel:+982112345678", "https://example.com/blank", "https://example.com/popup?a=b"};
    for (const char* id : {"#foreign", "#mail", "#tel", "#blank", "#ftp", "#open"}) {
      click(d, id);
      d.pump(150);
    }
    // A click from page script is the page's own navigation, not the user's: it is not sent out.
    // (It is stopped here before it leaves, so the page stays for the checks below.)
    d.eval(
        "addEventListener('beforeunload', () => {}); const a = document.getElementById("
        "'scripted'); a.addEventListener('click', e => e.preventDefault()); a.click(); return "
        "null;");
    ASSERT_TRUE(d.wait_until([&] { return handler.launched().size() >= expected.size(); }, 10000));
    d.pump(300);
    EXPECT_EQ(handler.launched(), expected);
    EXPECT_STREQ(webkit_web_view_get_uri(main_view()), e2e::kServicePage);
    EXPECT_EQ(d.eval("return location.href;"), e2e::kServicePage);

    // A page of the service stays in the window.
    click(d, "#service");
    EXPECT_TRUE(d.wait_until([] {
      return g_strcmp0(webkit_web_view_get_uri(main_view()), "https://app.fomel.io/app/next") == 0;
    }));
    d.pump(300);
    EXPECT_EQ(handler.launched(), expected);
  });
}

// The service's own pages asked for in a new window (target=_blank, a middle click, window.open
// in a click) load in the window, where the user is signed in, through the page's beforeunload;
// a foreign one still goes to the browser.
TEST(Links, NewWindowsOfTheServicesPagesStayInTheWindow) {
  StandInHandler handler;
  const std::string foreign = "http://127.0.0.2:" + std::to_string(unused_port()) + "/x";
  e2e::LoopbackServer service(
      "127.0.0.1",
      "<!doctype html><body><input id=field>"
      "<p><a id=blank target=_blank href='/app/other'>blank</a></p>"
      "<p><a id=middle href='/app/third'>middle</a></p>"
      "<p><button id=open onclick=\"window.open('/app/fourth')\">open</button></p>"
      "<p><a id=foreign target=_blank href='" +
          foreign + "'>foreign</a></p></body>");
  e2e::with_page(page_at(service.origin() + "/app/wealth"), [&](e2e::Driver& d) {
    struct Step {
      const char* selector;
      guint button;
      const char* path;
    };
    for (const Step& s : {Step{"#blank", 1, "/app/other"}, Step{"#middle", 2, "/app/third"},
                          Step{"#open", 1, "/app/fourth"}}) {
      ASSERT_EQ(wait_for(d, pathname_is("/app/wealth")), "/app/wealth");
      click(d, s.selector, s.button);
      EXPECT_EQ(wait_for(d, pathname_is(s.path)), s.path) << s.selector;
      key(GDK_KEY_Left, GDK_MOD1_MASK);
    }
    ASSERT_EQ(wait_for(d, pathname_is("/app/wealth")), "/app/wealth");
    click(d, "#foreign");
    EXPECT_TRUE(d.wait_until([&] { return !handler.launched().empty(); }));
    EXPECT_EQ(handler.launched(), std::vector<std::string>{foreign});

    // The page keeps the user when it asks to: the load in the window goes through beforeunload.
    ScriptDialogs dialogs;
    dialogs.answer_in(main_view());
    d.eval(
        "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; }); "
        "return null;");
    click(d, "#field");  // the engine asks only on a page the user has interacted with
    d.pump(200);
    click(d, "#blank");
    ASSERT_TRUE(d.wait_until([&] { return !dialogs.seen.empty(); })) << "left without asking";
    EXPECT_EQ(dialogs.seen[0], WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM);
    d.pump(500);
    EXPECT_EQ(d.eval("return location.pathname;"), "/app/wealth");
    dialogs.confirm = true;
    click(d, "#blank");
    EXPECT_EQ(wait_for(d, pathname_is("/app/other")), "/app/other");
    g_signal_handlers_disconnect_by_data(main_view(), &dialogs);
  });
}

void find_menu_item(GtkWidget* widget, gpointer data) {
  auto* search = static_cast<std::pair<const char*, GtkWidget*>*>(data);
  if (GTK_IS_MENU_ITEM(widget) && gtk_widget_get_visible(widget) &&
      g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(widget)), search->first) == 0) {
    search->second = widget;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), find_menu_item, data);
}

// The shown menu item labelled `label`, in any menu on screen.
GtkWidget* menu_item(const char* label) {
  std::pair<const char*, GtkWidget*> search{label, nullptr};
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) find_menu_item(GTK_WIDGET(l->data), &search);
  }
  g_list_free(tops);
  return search.second;
}

// With no program for an address the click does nothing to the page, and the window says why.
TEST(Links, WithoutAHandlerTheWindowSaysSo) {
  e2e::Page page;
  page.html = kLinks;
  e2e::with_page(page, [&](e2e::Driver& d) {
    click(d, "#tel");
    ASSERT_TRUE(d.wait_until([] { return shown_notice() != nullptr; })) << "no notice";
    std::string text;
    const auto collect = +[](GtkWidget* widget, gpointer out) {
      if (GTK_IS_LABEL(widget))
        *static_cast<std::string*>(out) += gtk_label_get_text(GTK_LABEL(widget));
    };
    gtk_container_forall(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(shown_notice()))),
                         collect, &text);
    EXPECT_EQ(text, "No application is set to open this address: tel:+982112345678");
    EXPECT_STREQ(webkit_web_view_get_uri(main_view()), e2e::kServicePage);
    // The notice is about this document: a move within it keeps the notice, a new document
    // does not carry it along.
    d.eval("location.hash = '#moved'; return null;");
    d.pump(300);
    EXPECT_NE(shown_notice(), nullptr) << "gone with a move within the document";
    d.eval("location.href = 'about:blank'; return null;");
    EXPECT_TRUE(d.wait_until([] { return shown_notice() == nullptr; }))
        << "carried along to a new document";
  });
}

TEST(Links, ContextMenuOpensLinksInTheBrowserAndNoNewWindows) {
  StandInHandler handler;
  e2e::Page page;
  page.html = kLinks;
  e2e::with_page(page, [&](e2e::Driver& d) {
    std::vector<WebKitContextMenuAction> actions;
    const auto seen = +[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                          gpointer data) -> gboolean {
      for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        static_cast<std::vector<WebKitContextMenuAction>*>(data)->push_back(
            webkit_context_menu_item_get_stock_action(
                static_cast<WebKitContextMenuItem*>(l->data)));
      }
      return FALSE;  // the menu goes on screen
    };
    g_signal_connect(main_view(), "context-menu", G_CALLBACK(seen), &actions);
    click(d, "#foreign", 3);
    ASSERT_TRUE(d.wait_until([&] { return menu_item("Open Link in Browser") != nullptr; }))
        << "no Open Link in Browser on screen";
    EXPECT_NE(std::find(actions.begin(), actions.end(), WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK),
              actions.end());
    EXPECT_EQ(std::find(actions.begin(), actions.end(),
                        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW),
              actions.end());
    EXPECT_EQ(menu_item("Open Link in New Window"), nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item("Open Link in Browser")));
    EXPECT_TRUE(d.wait_until([&] { return !handler.launched().empty(); }));
    EXPECT_EQ(handler.launched(),
              std::vector<std::string>{"https://example.org/path?q=1&x=%20y#frag"});
    EXPECT_STREQ(webkit_web_view_get_uri(main_view()), e2e::kServicePage);
    g_signal_handlers_disconnect_by_data(main_view(), &actions);
  });
}

TEST(Keys, ZoomReloadHistoryAndPrint) {
  // Every address of the server is this page; its link leads to another page of the same origin
  // as the start address, which the window keeps.
  e2e::LoopbackServer server("127.0.0.1",
                             "<!doctype html><body style='height:3000px'>"
                             "<a id=next href='/app/second'>next</a></body>");
  e2e::Page page;
  page.address = server.origin() + "/app/wealth";
  page.load_address = true;
  e2e::with_page(page, [&](e2e::Driver& d) {
    WebKitWebView* view = main_view();
    ASSERT_NE(view, nullptr);
    struct Step {
      guint keyval;
      guint state;
      double zoom;
    };
    const Step zoom_steps[] = {{GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK, 1.1},
                               {GDK_KEY_equal, GDK_CONTROL_MASK, 1.2},
                               {GDK_KEY_0, GDK_CONTROL_MASK, 1.0},
                               {GDK_KEY_minus, GDK_CONTROL_MASK, 0.9},
                               {GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, 0.8},
                               {GDK_KEY_KP_0, GDK_CONTROL_MASK, 1.0}};
    for (const Step& s : zoom_steps) {
      key(s.keyval, s.state);
      EXPECT_NEAR(webkit_web_view_get_zoom_level(view), s.zoom, 1e-9) << gdk_keyval_name(s.keyval);
    }
    // Ctrl with the wheel zooms and does not scroll.
    GdkEvent* scroll = gdk_event_new(GDK_SCROLL);
    scroll->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    scroll->scroll.direction = GDK_SCROLL_DOWN;
    scroll->scroll.state = GDK_CONTROL_MASK;
    scroll->scroll.x = scroll->scroll.y = 50;
    gdk_event_set_device(scroll, gdk_seat_get_pointer(seat()));
    gtk_main_do_event(scroll);
    gdk_event_free(scroll);
    EXPECT_NEAR(webkit_web_view_get_zoom_level(view), 0.9, 1e-9);
    d.pump(200);
    EXPECT_EQ(d.eval("return scrollY;"), 0);

    // Back and forward: Alt+Left/Right and mouse buttons 8 and 9.
    click(d, "#next");
    ASSERT_EQ(wait_for(d, "return location.pathname === '/app/second' && location.pathname;"),
              "/app/second");
    key(GDK_KEY_Left, GDK_MOD1_MASK);
    EXPECT_EQ(wait_for(d, "return location.pathname === '/app/wealth' && location.pathname;"),
              "/app/wealth");
    key(GDK_KEY_Right, GDK_MOD1_MASK);
    EXPECT_EQ(wait_for(d, "return location.pathname === '/app/second' && location.pathname;"),
              "/app/second");
    button(view, 50, 50, 8);
    EXPECT_EQ(wait_for(d, "return location.pathname === '/app/wealth' && location.pathname;"),
              "/app/wealth");
    button(view, 50, 50, 9);
    EXPECT_EQ(wait_for(d, "return location.pathname === '/app/second' && location.pathname;"),
              "/app/second");

    // F5 and Ctrl+R load the document again.
    for (const Step& s : {Step{GDK_KEY_F5, 0, 0}, Step{GDK_KEY_r, GDK_CONTROL_MASK, 0}}) {
      d.eval("window.before = true; return null;");
      const int loads = d.loads;
      key(s.keyval, s.state);
      EXPECT_TRUE(d.wait_until([&] { return d.loads > loads; })) << gdk_keyval_name(s.keyval);
      EXPECT_EQ(wait_for(d, "return !window.before;"), true) << gdk_keyval_name(s.keyval);
    }

    // Ctrl+P opens the print dialog (closed again here from inside its own loop).
    bool dialog = false;
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
          GList* tops = gtk_window_list_toplevels();
          for (GList* l = tops; l; l = l->next) {
            if (GTK_IS_DIALOG(l->data) &&
                g_strcmp0(G_OBJECT_TYPE_NAME(l->data), "GtkPrintUnixDialog") == 0 &&
                gtk_widget_get_visible(GTK_WIDGET(l->data))) {
              *static_cast<bool*>(data) = true;
              gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
            }
          }
          g_list_free(tops);
          return *static_cast<bool*>(data) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        &dialog);
    key(GDK_KEY_p, GDK_CONTROL_MASK);
    EXPECT_TRUE(d.wait_until([&] { return dialog; })) << "no print dialog";
  });
}

// The window's close asks the page's beforeunload first, with the runtime's own question: its
// default is to stay, so an Enter typed on after Ctrl+W keeps the window and what was typed in
// it; Leave Page closes the window and the program ends with status 0.
TEST(Close, ThroughThePagesBeforeUnload) {
  const bool persian = env("EXPECT_UI_LANGUAGE") == "fa";
  const std::string stay = persian ? "ماندن در صفحه" : "Stay on Page";
  const std::string leave = persian ? "خروج از صفحه" : "Leave Page";
  e2e::Page page;
  page.html =
      "<!doctype html><body><input id=field>"
      "<script>addEventListener('beforeunload', e => { e.preventDefault(); "
      "e.returnValue = ''; });</script></body>";
  bool closed = false;
  const int status = e2e::with_page(page, [&](e2e::Driver& d) {
    // The engine asks only on a page the user has interacted with.
    click(d, "#field");
    d.pump(300);
    key(GDK_KEY_h);
    key(GDK_KEY_i);
    ASSERT_EQ(wait_for(d, "const v = document.getElementById('field').value; return v === 'hi' && v;"),
              "hi");
    const auto on_destroy = +[](GtkWidget*, gpointer data) { *static_cast<bool*>(data) = true; };
    g_signal_connect(main_window(), "destroy", G_CALLBACK(on_destroy), &closed);

    key(GDK_KEY_w, GDK_CONTROL_MASK);
    ASSERT_TRUE(d.wait_until([] { return leave_question() != nullptr; })) << "closed without asking";
    GtkWidget* question = leave_question();
    d.pump(300);  // drawn
    if (const std::string dir = env("SCREENSHOT_DIR"); !dir.empty()) {
      GdkWindow* window = gtk_widget_get_window(question);
      GdkPixbuf* picture = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                      gdk_window_get_height(window));
      if (picture) {
        gdk_pixbuf_save(picture, (dir + "/leave-question-" + (persian ? "fa" : "en") + ".png").c_str(),
                        "png", nullptr, nullptr);
        g_object_unref(picture);
      }
    }
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(question));
    ASSERT_TRUE(focus && GTK_IS_BUTTON(focus));
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(focus)), stay);
    EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(question), 1), focus);
    GtkWidget* leave_button = gtk_dialog_get_widget_for_response(GTK_DIALOG(question), 2);
    ASSERT_NE(leave_button, nullptr);
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(leave_button)), leave);
    EXPECT_EQ(gtk_widget_get_direction(focus) == GTK_TEXT_DIR_RTL, persian);
    // Enter, as typed on after Ctrl+W: the window stays, and so does what was typed.
    key(GDK_KEY_Return, 0, question);
    EXPECT_TRUE(d.wait_until([] { return leave_question() == nullptr; })) << "Enter did not answer";
    d.pump(500);
    EXPECT_FALSE(closed) << "closed although the default was to stay";
    ASSERT_NE(main_window(), nullptr);
    EXPECT_EQ(d.eval("return document.getElementById('field').value;"), "hi");

    // The title bar's close button, then Leave Page.
    gtk_window_close(GTK_WINDOW(main_window()));
    ASSERT_TRUE(d.wait_until([] { return leave_question() != nullptr; })) << "closed without asking";
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(leave_question()), 2)));
    EXPECT_TRUE(d.wait_until([&] { return closed; })) << "Leave Page did not close";
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(status, 0);
}

void find_named(GtkWidget* widget, gpointer data) {
  auto* search = static_cast<std::pair<const char*, GtkWidget*>*>(data);
  if (g_strcmp0(gtk_widget_get_name(widget), search->first) == 0) search->second = widget;
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), find_named, data);
}

GtkWidget* named_widget(const char* name) {
  std::pair<const char*, GtkWidget*> search{name, nullptr};
  if (GtkWidget* window = main_window()) find_named(window, &search);
  return search.second;
}

// The texts of the labels inside `widget`, joined.
std::string label_text(GtkWidget* widget) {
  std::string text;
  const auto collect = +[](GtkWidget* w, gpointer out) {
    if (GTK_IS_LABEL(w)) *static_cast<std::string*>(out) += gtk_label_get_text(GTK_LABEL(w));
  };
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect, &text);
  return text;
}

// What the foreign page strip says when it is on screen; "" when it is not.
std::string foreign_strip_text() {
  GtkWidget* strip = named_widget("shell-foreign-strip");
  return strip && gtk_widget_get_mapped(strip) ? label_text(strip) : "";
}

// A page script sends the window to a look-alike on another origin: the strip names its host and
// takes the user back; the service's pages, and Back, leave no strip.
TEST(ForeignPage, StripNamesTheHostUntilTheServicesPageIsBack) {
  e2e::LoopbackServer service("127.0.0.1",
                              "<!doctype html><title>panel</title><p id=panel>panel</p>"
                              "<a id=next href='/app/second'>next</a>");
  e2e::LoopbackServer foreign("127.0.0.2",
                              "<!doctype html><title>Wealth panel</title><p id=lookalike>"
                              "<input type=password></p>");
  ASSERT_TRUE(service.listening() && foreign.listening());
  e2e::with_page(page_at(service.origin() + "/app/wealth"), [&](e2e::Driver& d) {
    const std::string lookalike = foreign.origin() + "/pages/lookalike";
    const bool persian = env("EXPECT_UI_LANGUAGE", "en") == "fa";
    const std::string strip_text = std::string(persian ? "این صفحه بخشی از سرویس نیست:"
                                                       : "This page is not part of the service:") +
                                   " \u2066127.0.0.2\u2069";
    struct Step {
      const char* what;
      std::function<void()> act;
      std::string path;   // where the window is after the step
      std::string strip;  // the strip's text, "" for none
    };
    const Step steps[] = {
        {"the service's page", [] {}, "/app/wealth", ""},
        {"script jump to a foreign page",
         [&] { d.eval("location.href = " + json(lookalike).dump() + "; return null;"); },
         "/pages/lookalike", strip_text},
        {"the strip's button",
         [&] {
           GtkWidget* strip = named_widget("shell-foreign-strip");
           GList* children = gtk_container_get_children(GTK_CONTAINER(strip));
           for (GList* c = children; c; c = c->next)
             if (GTK_IS_BUTTON(c->data)) gtk_button_clicked(GTK_BUTTON(c->data));
           g_list_free(children);
         },
         "/app/wealth", ""},
        {"forward to the foreign page", [] { key(GDK_KEY_Right, GDK_MOD1_MASK); },
         "/pages/lookalike", strip_text},
        {"back by key", [] { key(GDK_KEY_Left, GDK_MOD1_MASK); }, "/app/wealth", ""},
        {"a link to another page of the service", [&] { click(d, "#next"); }, "/app/second", ""},
    };
    for (const Step& s : steps) {
      s.act();
      EXPECT_EQ(wait_for(d, "return location.pathname === " + json(s.path).dump() +
                                " && document.readyState === 'complete' && location.pathname;"),
                s.path)
          << s.what;
      d.pump(200);
      EXPECT_EQ(foreign_strip_text(), s.strip) << s.what;
      if (!s.strip.empty()) snapshot(d, std::string("foreign-strip-") + (persian ? "fa" : "en"));
    }
  });
}

std::string html_answer(const std::string& body) {
  return e2e::RouteServer::answer("Content-Type: text/html\r\n", "<!doctype html>" + body);
}

std::string status_answer(const std::string& status, const std::string& headers,
                          const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

constexpr const char* kService =
    "<title>panel</title><p id=panel>the panel</p>"
    "<a id=next href='/app/next'>next</a>";

// The start page fails and the runtime's "can't be reached" page stands in for it; once the
// server answers `path` with the panel, the panel comes back by itself.
void expect_service_page_back(e2e::Driver& d, e2e::RouteServer& server, const std::string& path,
                              const char* instead) {
  const json shown = wait_for(d, kRuntimePage);
  ASSERT_TRUE(shown.is_object()) << instead;
  EXPECT_EQ(shown["title"], "The service can't be reached");
  EXPECT_EQ(shown["host"], "127.0.0.1");
  EXPECT_EQ(shown["back"], false);  // nothing before the start page
  server.set_route(path, html_answer(kService));
  EXPECT_EQ(wait_for(d, "return !!document.getElementById('panel');", 15000), true)
      << "the panel did not come back by itself";
}

// One case of a load the window has to bring to an end: the server's routes at the start, the
// start path, and what the user sees and does.
struct LoadCase {
  const char* name;
  std::map<std::string, std::string> routes;
  std::string start;
  int first_commit_deadline_ms;
  bool wait_for_load;
  std::function<void(e2e::Driver&, e2e::RouteServer&)> check;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

const LoadCase kLoadCases[] = {
    {"HungFirstLoadEndsOnTheErrorPageThenRecovers",
     {{"/stalled/app/wealth", ""}},
     "/stalled/app/wealth",
     1500,
     true,
     [](e2e::Driver& d, e2e::RouteServer& server) {
       expect_service_page_back(d, server, "/stalled/app/wealth", "still a blank window");
     }},
    {"F5AndCtrlRSendARequestWhileTheFirstLoadIsPending",
     {{"/stalled/app/wealth", ""}},
     "/stalled/app/wealth",
     60000,
     false,
     [](e2e::Driver& d, e2e::RouteServer& server) {
       const std::string path = "/stalled/app/wealth";
       ASSERT_TRUE(d.wait_until([&] { return server.count(path) == 1; }, 10000));
       std::size_t sent = 1;
       for (auto [keyval, state] :
            {std::pair{GDK_KEY_F5, 0u}, std::pair{GDK_KEY_r, 0u + GDK_CONTROL_MASK}}) {
         key(keyval, state);
         ++sent;
         EXPECT_TRUE(d.wait_until([&] { return server.count(path) == sent; }, 5000))
             << gdk_keyval_name(keyval) << " sent no request";
       }
     }},
    {"OutageWithRetriesLeavesOneEntryBehind",
     {{"/app/wealth", html_answer(kService)},
      {"/app/next", status_answer("503 Service Unavailable", "Retry-After: 1\r\n",
                                  "<p id=server-page>down for a deploy</p>")}},
     "/app/wealth",
     0,
     true,
     [](e2e::Driver& d, e2e::RouteServer& server) {
       click(d, "#next");
       const json shown = wait_for(d, kRuntimePage);
       ASSERT_TRUE(shown.is_object()) << "the server's 503 page instead of the runtime's";
       EXPECT_EQ(shown["kind"], "unreachable");
       EXPECT_EQ(shown["back"], true);
       EXPECT_TRUE(d.wait_until([&] { return server.count("/app/next") >= 4; }, 10000))
           << "fewer retries than Retry-After asks for";
       server.set_route("/app/next", html_answer("<p id=next-page>next</p>"));
       ASSERT_EQ(wait_for(d, "return !!document.getElementById('next-page');", 10000), true);
       EXPECT_EQ(
           webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(main_view())),
           2u);
       key(GDK_KEY_Left, GDK_MOD1_MASK);
       EXPECT_EQ(wait_for(d, pathname_is("/app/wealth")), "/app/wealth")
           << "one Back did not reach the page before the outage";
     }},
    {"BadGatewayAtTheStartIsRetriedUntilTheServiceIsBack",
     {{"/app/wealth", status_answer("502 Bad Gateway", "Retry-After: 1\r\n",
                                    "<p id=server-page>bad gateway</p>")}},
     "/app/wealth",
     0,
     true,
     [](e2e::Driver& d, e2e::RouteServer& server) {
       expect_service_page_back(d, server, "/app/wealth", "the server's 502 page");
     }},
    {"ServerErrorShowsTheServersOwnPage",
     {{"/app/wealth", status_answer("500 Internal Server Error", "",
                                    "<p id=server-page>the server's own words</p>")}},
     "/app/wealth",
     0,
     true,
     [](e2e::Driver& d, e2e::RouteServer& server) {
       EXPECT_EQ(wait_for(d, "return !!document.getElementById('server-page');"), true);
       d.pump(3000);  // longer than the first retry would wait
       EXPECT_EQ(server.count("/app/wealth"), 1u);
     }},
    {"ConnectionResetBeforeAnyByteIsUnreachable",
     {{"/app/wealth", ""}},
     "/app/wealth",
     0,
     true,
     [](e2e::Driver& d, e2e::RouteServer& server) {
       expect_service_page_back(d, server, "/app/wealth", "no error page");
     }},
    {"ForeignUnreachableHostGetsNoRetriesAndABackButton",
     {{"/app/wealth", html_answer(kService)}},
     "/app/wealth",
     0,
     true,
     [](e2e::Driver& d, e2e::RouteServer&) {
       const std::string foreign = "http://127.0.0.2:" + std::to_string(unused_port()) + "/x";
       d.eval("location.href = " + json(foreign).dump() + "; return null;");
       const json shown = wait_for(d, kRuntimePage);
       ASSERT_TRUE(shown.is_object()) << "no error page";
       EXPECT_EQ(shown["title"], "This page can't be reached");
       EXPECT_EQ(shown["host"], "127.0.0.2");
       EXPECT_EQ(shown["back"], true);
       EXPECT_EQ(foreign_strip_text(),
                 "This page is not part of the service: \u2066127.0.0.2\u2069");
       snapshot(d, "foreign-unreachable");
       d.eval("window.before = true; return null;");
       d.pump(3000);  // longer than the first retry of the service's page waits
       EXPECT_EQ(d.eval("return window.before === true;"), true) << "a foreign host was retried";
       click(d, "#back");
       EXPECT_EQ(wait_for(d, pathname_is("/app/wealth")), "/app/wealth");
       EXPECT_EQ(foreign_strip_text(), "");
     }},
};

class Loads : public testing::TestWithParam<LoadCase> {};

TEST_P(Loads, EndInAPageTheUserCanLeave) {
  const LoadCase& c = GetParam();
  e2e::RouteServer server(c.routes);
  ASSERT_TRUE(server.listening());
  e2e::Page page = page_at(server.origin() + c.start);
  page.wait_for_load = c.wait_for_load;
  page.first_commit_deadline_ms = c.first_commit_deadline_ms;
  e2e::with_page(page, [&](e2e::Driver& d) { c.check(d, server); });
}

INSTANTIATE_TEST_SUITE_P(Window, Loads, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                           return std::string(info.param.name);
                         });

// The visible toplevel of type `type` (by GType name), or null.
GtkWidget* shown_toplevel(const char* type) {
  GtkWidget* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(l->data), type) == 0 &&
        gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  }
  g_list_free(tops);
  return found;
}

// Whether `object` is the file printer: the one virtual printer (its name is translated).
bool is_file_printer(GObject* printer) {
  gboolean is_virtual = FALSE;
  if (printer) g_object_get(printer, "is-virtual", &is_virtual, nullptr);
  return is_virtual;
}

// Selects the row of the file printer in the print dialog's list of printers, once it is there.
// Through the dialog's widgets and properties: its own header is outside GTK's main one.
bool select_file_printer(GtkWidget* dialog) {
  bool selected = false;
  const GType printer_type = g_type_from_name("GtkPrinter");
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
    if (GTK_IS_TREE_VIEW(widget) && !selected) {
      GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
      GtkTreeIter iter;
      for (bool more = model && gtk_tree_model_get_iter_first(model, &iter); more && !selected;
           more = gtk_tree_model_iter_next(model, &iter)) {
        for (int column = 0; column < gtk_tree_model_get_n_columns(model); ++column) {
          // The list keeps its printers as plain objects.
          if (!g_type_is_a(gtk_tree_model_get_column_type(model, column), G_TYPE_OBJECT)) continue;
          GObject* printer = nullptr;
          gtk_tree_model_get(model, &iter, column, &printer, -1);
          const bool file = printer && G_TYPE_CHECK_INSTANCE_TYPE(printer, printer_type) &&
                            is_file_printer(printer);
          if (printer) g_object_unref(printer);
          if (!file) continue;
          gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget)), &iter);
          selected = true;
          break;
        }
      }
    }
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* c = children; c; c = c->next) walk(GTK_WIDGET(c->data));
      g_list_free(children);
    }
  };
  walk(dialog);
  return selected;
}

// The label of the dialog's File button, which shows where Print to File writes.
void find_pdf_label(GtkWidget* widget, gpointer out) {
  if (GTK_IS_LABEL(widget) && g_str_has_suffix(gtk_label_get_text(GTK_LABEL(widget)), ".pdf"))
    *static_cast<GtkWidget**>(out) = widget;
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), find_pdf_label, out);
}

// Ctrl+P: Print to File offers the page's title as the file name; printing into a folder that
// does not exist ends with the window saying so, not with silence.
TEST(Print, TheTitleNamesTheFileAndAFailureIsSaid) {
  e2e::LoopbackServer server("127.0.0.1",
                             "<!doctype html><title>Wealth panel / 2026</title><p>holdings</p>");
  const std::string missing = test_desktop.root + "/no-such-folder/out.pdf";
  e2e::with_page(page_at(server.origin() + "/app/wealth"), [&](e2e::Driver& d) {
    // The dialog runs a loop of its own: it is driven from a timer inside that loop. First the
    // name it offers (then Cancel), then a print into the missing folder.
    struct Drive {
      bool into_missing_folder = false;
      std::string missing;
      std::string offered;
      bool printed = false;
      int ticks = 0;
    } drive;
    drive.missing = missing;
    const auto tick = +[](gpointer data) -> gboolean {
      auto& drive = *static_cast<Drive*>(data);
      GtkWidget* dialog = shown_toplevel("GtkPrintUnixDialog");
      if (++drive.ticks >= 200) {  // never leave the dialog's loop running
        if (dialog) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
      }
      if (!dialog) return G_SOURCE_CONTINUE;
      if (!drive.into_missing_folder) {
        // The file printer chosen as the user chooses it, in the list of printers; its File
        // button then shows where it writes.
        if (!select_file_printer(dialog)) return G_SOURCE_CONTINUE;
        GtkWidget* label = nullptr;
        find_pdf_label(dialog, &label);
        if (!label) return G_SOURCE_CONTINUE;
        shell::GCharPtr name(g_path_get_basename(gtk_label_get_text(GTK_LABEL(label))));
        drive.offered = name.get();
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
      }
      // Into the missing folder: the address given before the file printer is chosen, which
      // then takes it as its File.
      if (drive.ticks == 1) {
        GtkPrintSettings* settings = gtk_print_settings_new();
        shell::GCharPtr uri(g_filename_to_uri(drive.missing.c_str(), nullptr, nullptr));
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
        g_object_set(dialog, "print-settings", settings, nullptr);
        g_object_unref(settings);
      }
      if (!select_file_printer(dialog)) return G_SOURCE_CONTINUE;
      GObject* printer = nullptr;
      g_object_get(dialog, "selected-printer", &printer, nullptr);
      const bool to_file = is_file_printer(printer);
      if (printer) g_object_unref(printer);
      if (to_file) {
        drive.printed = true;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        return G_SOURCE_REMOVE;
      }
      return G_SOURCE_CONTINUE;
    };
    ASSERT_TRUE(d.wait_until([] {
      return g_strcmp0(webkit_web_view_get_title(main_view()), "Wealth panel / 2026") == 0;
    }));
    g_timeout_add(100, tick, &drive);
    key(GDK_KEY_p, GDK_CONTROL_MASK);
    EXPECT_EQ(drive.offered, "Wealth panel - 2026.pdf");

    drive.into_missing_folder = true;
    drive.ticks = 0;
    g_timeout_add(100, tick, &drive);
    key(GDK_KEY_p, GDK_CONTROL_MASK);
    ASSERT_TRUE(drive.printed) << "Print to File was never chosen";
    ASSERT_TRUE(d.wait_until([] { return shown_toplevel("GtkMessageDialog") != nullptr; }, 20000))
        << "the failed print said nothing";
    GtkWidget* error = shown_toplevel("GtkMessageDialog");
    gchar* text = nullptr;
    g_object_get(error, "text", &text, nullptr);
    const bool persian = env("EXPECT_UI_LANGUAGE", "en") == "fa";
    EXPECT_STREQ(text, persian ? "صفحه چاپ نشد" : "The page could not be printed");
    g_free(text);
    snapshot(d, std::string("print-failed-") + (persian ? "fa" : "en"));
    EXPECT_FALSE(fs::exists(missing));
    gtk_widget_destroy(error);
  });
}

// The file in which the window remembers its zoom, under the test's data folder; empty if none.
fs::path zoom_file() {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(env("XDG_DATA_HOME"), ec))
    if (entry.path().filename() == "zoom.ini") return entry.path();
  return {};
}

// The zoom the user chose is there after a restart; a damaged file is ignored and replaced.
TEST(Keys, ZoomIsRememberedAcrossRestarts) {
  e2e::LoopbackServer server("127.0.0.1", "<!doctype html><p>panel</p>");
  const e2e::Page page = page_at(server.origin() + "/app/wealth");
  if (const fs::path earlier = zoom_file(); !earlier.empty())
    fs::remove(earlier);  // another test's
  struct Run {
    const char* what;
    const char* file_before;  // written over the file before the start; null: left as it is
    double at_start;
    guint keyval;  // pressed with Ctrl
    double after;
  };
  const Run runs[] = {
      {"first start", nullptr, 1.0, GDK_KEY_equal, 1.1},
      {"the restart keeps it", nullptr, 1.1, GDK_KEY_equal, 1.2},
      {"and again", nullptr, 1.2, GDK_KEY_minus, 1.1},
      {"a damaged file", "[zoom\nmain=\x01\xff", 1.0, GDK_KEY_minus, 0.9},
      {"after the damage", nullptr, 0.9, GDK_KEY_0, 1.0},
      {"a level out of reach", "[zoom]\nmain=40\n", 1.0, GDK_KEY_equal, 1.1},
      {"after that", nullptr, 1.1, GDK_KEY_0, 1.0},
  };
  for (const Run& r : runs) {
    if (r.file_before) {
      ASSERT_FALSE(zoom_file().empty()) << r.what;
      std::ofstream(zoom_file()) << r.file_before;
    }
    double at_start = -1, after = -1;
    e2e::with_page(page, [&](e2e::Driver&) {
      at_start = webkit_web_view_get_zoom_level(main_view());
      key(r.keyval, GDK_CONTROL_MASK);
      after = webkit_web_view_get_zoom_level(main_view());
    });
    EXPECT_NEAR(at_start, r.at_start, 1e-9) << r.what;
    EXPECT_NEAR(after, r.after, 1e-9) << r.what;
  }
  // Only the user reads it.
  EXPECT_EQ(fs::status(zoom_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Ctrl+F finds in the page as GNOME's applications do: the bar opens with the keyboard in it,
// Enter and Shift+Enter walk the matches, a text that is nowhere says so, Escape closes it.
TEST(Find, CtrlFFindsInThePage) {
  e2e::LoopbackServer server("127.0.0.1",
                             "<!doctype html><body><p id=a>alpha one</p><p id=b>Alpha two</p>"
                             "<p id=c>alpha three</p><input id=field></body>");
  e2e::with_page(page_at(server.origin() + "/app/wealth"), [&](e2e::Driver& d) {
    WebKitFindController* finder = webkit_web_view_get_find_controller(main_view());
    guint counted = 0;
    g_signal_connect(finder, "counted-matches",
                     G_CALLBACK(+[](WebKitFindController*, guint n, gpointer data) {
                       *static_cast<guint*>(data) = n;
                     }),
                     &counted);
    key(GDK_KEY_f, GDK_CONTROL_MASK);
    GtkWidget* bar = named_widget("shell-find-bar");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar)));
    GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(main_window()));
    ASSERT_TRUE(entry && GTK_IS_SEARCH_ENTRY(entry)) << "the keyboard is not in the find bar";
    gtk_entry_set_text(GTK_ENTRY(entry), "alpha");
    // The paragraph that holds the selected match.
    const std::string selected =
        "const s = getSelection(); return s.rangeCount && s.toString().toLowerCase() === 'alpha' "
        "? s.anchorNode.parentElement.id : null;";
    struct Step {
      guint keyval;
      guint state;
      const char* match;
    };
    d.pump(1000);
    EXPECT_EQ(wait_for(d, selected), "a");  // as the user types
    webkit_find_controller_count_matches(finder, "alpha", WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE,
                                         100);
    EXPECT_TRUE(d.wait_until([&] { return counted == 3; })) << counted;
    for (const Step& s : {Step{GDK_KEY_Return, 0, "b"}, Step{GDK_KEY_Return, 0, "c"},
                          Step{GDK_KEY_Return, 0, "a"},               // round again
                          Step{GDK_KEY_Return, GDK_SHIFT_MASK, "c"},  // and back round
                          Step{GDK_KEY_Return, GDK_SHIFT_MASK, "b"},
                          Step{GDK_KEY_g, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "a"},
                          Step{GDK_KEY_g, GDK_CONTROL_MASK, "b"}}) {
      key(s.keyval, s.state);
      EXPECT_EQ(wait_for(d, std::string("const id = (() => {") + selected +
                                "})(); return id === '" + s.match + "' && id;"),
                s.match)
          << gdk_keyval_name(s.keyval) << " " << s.state;
    }

    // A text that is nowhere: the bar says so.
    gtk_entry_set_text(GTK_ENTRY(entry), "omega");
    std::function<std::string(GtkWidget*)> shown_labels = [&](GtkWidget* w) -> std::string {
      std::string out;
      if (GTK_IS_LABEL(w) && gtk_widget_get_mapped(w)) out += gtk_label_get_text(GTK_LABEL(w));
      if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c; c = c->next) out += shown_labels(GTK_WIDGET(c->data));
        g_list_free(children);
      }
      return out;
    };
    const bool persian = env("EXPECT_UI_LANGUAGE", "en") == "fa";
    EXPECT_TRUE(d.wait_until([&] {
      return shown_labels(bar) == (persian ? "موردی پیدا نشد" : "No matches");
    })) << shown_labels(bar);
    snapshot(d, std::string("find-no-matches-") + (persian ? "fa" : "en"));

    // Escape closes the bar, and the page has the keyboard again.
    key(GDK_KEY_Escape);
    EXPECT_TRUE(d.wait_until([&] { return !gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar)); }));
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(main_window())), GTK_WIDGET(main_view()));
    g_signal_handlers_disconnect_by_data(finder, &counted);
  });
}

namespace {

// The texts of the window's notice: its label and its buttons' labels.
struct NoticeTexts {
  std::string text;
  std::vector<std::string> buttons;
};

void collect_notice(GtkWidget* widget, gpointer out) {
  auto& texts = *static_cast<NoticeTexts*>(out);
  if (GTK_IS_LABEL(widget) && texts.text.empty()) texts.text = gtk_label_get_text(GTK_LABEL(widget));
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
    texts.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(widget)));
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_notice, out);
}

NoticeTexts notice_texts() {
  NoticeTexts texts;
  if (GtkWidget* bar = shown_notice()) collect_notice(bar, &texts);
  return texts;
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// One click, one hand-off: a handler that calls window.open thirty times, in the window's page or
// in a foreign frame, hands the desktop its first address only; each new click may hand one
// more. An address longer than a program can be given gets a notice that says so.
TEST(Links, OneHandOffPerClickAndAddressesTooLongSaySo) {
  StandInHandler handler;
  const std::string flood =
      "<!doctype html><body style='margin:0'><button id=b style='width:200px;height:100px' "
      "onclick=\"for (let i = 0; i < 25; i++) window.open('https://example.com/frame' + i)\">"
      "b</button>";
  e2e::LoopbackServer foreign("127.0.0.2", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                           "Connection: close\r\n\r\n" + flood);
  ASSERT_TRUE(foreign.listening());
  e2e::Page page;
  page.embedded = true;
  page.address = "index.html";
  e2e::with_page(page, [&](e2e::Driver& d) {
    d.eval(R"(document.body.insertAdjacentHTML('afterbegin',
      '<div style="position:fixed;left:0;top:0;z-index:9">' +
      '<button id=thirty style="width:200px;height:60px">thirty</button>' +
      '<button id=long style="width:200px;height:60px">long</button>' +
      '<iframe id=frame style="width:300px;height:150px;border:0"></iframe></div>');
      document.getElementById('thirty').onclick = () => {
        for (let i = 0; i < 30; i++) window.open('https://example.com/page' + i);
      };
      document.getElementById('long').onclick = () =>
        window.open('https://example.com/?' + 'a'.repeat(200000));
      return null;)");
    d.eval("const f = document.getElementById('frame'); f.src = '" + foreign.origin() +
           "/'; await new Promise((r) => f.onload = r); return null;");
    const json frame = d.eval(
        "const r = document.getElementById('frame').getBoundingClientRect(); return [r.x, r.y];");
    ASSERT_TRUE(frame.is_array()) << frame;
    const struct {
      const char* what;
      std::function<void()> gesture;
      std::vector<std::string> launched;  // all so far
    } steps[] = {
        {"a click whose handler opens thirty", [&] { click(d, "#thirty"); },
         {"https://example.com/page0"}},
        {"another click opens one more", [&] { click(d, "#thirty"); },
         {"https://example.com/page0", "https://example.com/page0"}},
        {"a foreign frame's click that opens twenty-five",
         [&] { button(main_view(), frame[0].get<double>() + 50, frame[1].get<double>() + 50, 1); },
         {"https://example.com/page0", "https://example.com/page0", "https://example.com/frame0"}},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      step.gesture();
      ASSERT_TRUE(d.wait_until([&] { return handler.launched().size() >= step.launched.size(); },
                               10000));
      d.pump(1000);  // the rest of the requests come, and go nowhere
      EXPECT_EQ(handler.launched(), step.launched);
    }
    click(d, "#long");
    ASSERT_TRUE(d.wait_until([] { return shown_notice() != nullptr; }, 10000));
    NoticeTexts texts = notice_texts();
    EXPECT_EQ(texts.text, "This address is too long to hand over to another application.");
    d.pump(500);
    EXPECT_EQ(handler.launched().size(), 3u);
  });
}

// Downloads that the window's own pages start go ahead; those of a foreign frame in the window
// or of a foreign page the window was sent to wait for the user's yes in the notice, which names
// the site and the file. A hundred of them give one question; no, or a question closed, leaves
// nothing.
TEST(Downloads, OnlyTheWindowsOwnPagesDownloadUnasked) {
  const fs::path folder = fs::path(env("XDG_CONFIG_HOME")).parent_path() / "Downloads";
  fs::create_directories(folder);
  fs::create_directories(env("XDG_CONFIG_HOME"));
  std::ofstream(fs::path(env("XDG_CONFIG_HOME")) / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"" << folder.string() << "\"\n";
  const std::string file =
      "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Disposition: attachment; "
      "filename=\"f.csv\"\r\nContent-Length: 4\r\nConnection: close\r\n\r\na,b\n";
  // The script of a foreign document: `n` downloads by script, none after a gesture.
  const auto downloads = [](int n) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<script>"
           "for (let i = 0; i < " + std::to_string(n) + "; i++) { const a = document.createElement('a');"
           "a.href = '/f.csv?' + i; a.download = 'x' + i + '.csv'; document.documentElement.appendChild(a);"
           "a.click(); }</script>";
  };
  e2e::RouteServer server({{"/f.csv", file}, {"/one", downloads(1)}, {"/hundred", downloads(100)}});
  ASSERT_TRUE(server.listening());
  const std::string site = server.origin().substr(7);  // "127.0.0.1:PORT"

  enum class Answer { None, Yes, No, Close };
  const struct {
    const char* name;
    std::string script;  // run in the embedded page, which the window admits
    bool asks;
    Answer answer;
    std::vector<std::string> files;
  } cases[] = {
      {"the window's own page navigates to a download",
       "location.href = '" + server.origin() + "/f.csv'; return null;", false, Answer::None,
       {"f.csv"}},
      // The response names its file, which the link's name does not override.
      {"a foreign frame, yes", "FRAME /one", true, Answer::Yes, {"f.csv"}},
      {"a foreign frame, no", "FRAME /one", true, Answer::No, {}},
      {"a foreign frame, the question closed", "FRAME /one", true, Answer::Close, {}},
      {"a foreign frame starting a hundred, yes to the one question", "FRAME /hundred", true,
       Answer::Yes, {"f.csv"}},
      {"a foreign page the window was sent to",
       "location.href = '" + server.origin() + "/one'; return null;", true, Answer::Yes,
       {"f.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : files_in(folder)) fs::remove(folder / name);
    e2e::Page page;
    page.embedded = true;
    page.address = "index.html";
    e2e::with_page(page, [&](e2e::Driver& d) {
      const std::string script =
          c.script.starts_with("FRAME ")
              ? "const f = document.createElement('iframe'); f.src = '" + server.origin() +
                    c.script.substr(6) + "'; document.body.appendChild(f); return null;"
              : c.script;
      d.eval(script);
      if (!c.asks) {
        ASSERT_TRUE(d.wait_until([&] { return files_in(folder) == c.files; }, 10000))
            << "files: " << json(files_in(folder));
        EXPECT_EQ(notice_texts().text, "Downloaded “f.csv”");
        return;
      }
      ASSERT_TRUE(d.wait_until([] { return notice_texts().text.find("wants to") != std::string::npos; },
                               10000))
          << "no question; notice: " << notice_texts().text;
      d.pump(1500);  // the other downloads of a flood arrive, and are dropped
      const NoticeTexts asked = notice_texts();
      EXPECT_EQ(asked.text, site + " wants to download “f.csv”.");
      EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Cancel", "Download"}));
      EXPECT_EQ(files_in(folder), std::vector<std::string>{}) << "nothing before the answer";
      GtkWidget* bar = shown_notice();
      ASSERT_NE(bar, nullptr);
      gtk_info_bar_response(GTK_INFO_BAR(bar), c.answer == Answer::Yes   ? 0
                                               : c.answer == Answer::No  ? 1
                                                                         : GTK_RESPONSE_CLOSE);
      if (c.answer == Answer::Yes) {
        EXPECT_TRUE(d.wait_until([&] { return files_in(folder) == c.files; }, 10000));
      }
      d.pump(1500);
      EXPECT_EQ(files_in(folder), c.files);
      if (c.answer != Answer::Yes) {
        EXPECT_EQ(shown_notice(), nullptr) << notice_texts().text;
      }
    });
  }
}
