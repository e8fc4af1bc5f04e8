#pragma once
// A window of the runtime: its GTK toplevel, its web view and content manager, and what the
// chrome and the channel attach to it. A window reaches the application only through
// `WindowHost`, the few services it needs of it; App::Impl implements that face, as it
// implements `CommandServices` for the command groups.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/runtime/gobject_ptr.h"

namespace shell {

struct AppContext;
struct CommandCall;
class EventHub;
class Gate;
class ResourceTable;
struct Window;
struct WindowChrome;
struct ChannelReplies;

// What a window asks of the application that holds it.
class WindowHost {
 public:
  virtual const AppContext& app_context() const = 0;
  // Who may call what; made for each run under its policy.
  virtual Gate& gate() = 0;
  virtual EventHub& event_hub() = 0;
  virtual ResourceTable& resource_table() = 0;
  // The handle a command keeps of the application.
  virtual AppHandle handle() const = 0;
  // Runs a call the gate admitted: the runtime's groups for `plugin:*`, the product's handler
  // otherwise. Answers through the call's responder; never throws.
  virtual void route_call(Window& window, const std::string& document, CommandCall& call) = 0;
  // Whether a download is still under way, so that closing the window would cancel it.
  virtual bool downloads_under_way() const = 0;
  // How long a window's first load may go without committing (kFirstCommitDeadline unless a
  // test shortened it).
  virtual std::chrono::milliseconds first_commit_deadline() const = 0;
  // The application's data folder, where the engine keeps the website data and the window keeps
  // what it remembers; empty before the run has one.
  virtual std::string data_folder() const = 0;
  // Calls `done` once, from the main loop, when the last download under way has ended.
  virtual void when_downloads_end(std::function<void()> done) = 0;

 protected:
  ~WindowHost() = default;
};

struct Window {
  explicit Window(WindowHost& window_host) : host(window_host) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHost& host;
  std::string label;
  GtkWidget* widget = nullptr;  // owned by GTK until destroyed
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  // The window's content: a vertical box with the menu bar (when a menu is installed, kept by
  // the menu group) above the web view.
  GtkWidget* box = nullptr;
  // Holds the box: the load progress and the runtime's notices float over the page in it, so
  // the page never moves when one appears.
  GtkWidget* overlay = nullptr;
  GObjectPtr<GtkAccelGroup> accelerators;
  std::shared_ptr<WindowChrome> chrome;     // error and crash pages, links, keys, closing
  std::shared_ptr<ChannelReplies> replies;  // the answers to the extension's calls
};

// Whether the window's current document is one of the runtime's own pages, which get no
// command rights whatever the address they stand in for (defined with the chrome).
bool shows_runtime_page(const Window& window);

}  // namespace shell
