#pragma once
// Internal parts of the runtime's application, shared by its source files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "shell/runtime/app.h"
#include "shell/runtime/command_groups.h"
#include "shell/runtime/event_hub.h"
#include "shell/runtime/gate/gate.h"
#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/resource_table.h"

namespace shell {

class RuntimeCore;
struct WindowChrome;
struct ChannelReplies;

struct Window {
  App::Impl* app = nullptr;
  std::string label;
  GtkWidget* widget = nullptr;  // owned by GTK until destroyed
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  // The window's content: a vertical box with the menu bar (when a menu is installed, kept by
  // the menu group) above the web view.
  GtkWidget* box = nullptr;
  GObjectPtr<GtkAccelGroup> accelerators;
  std::shared_ptr<WindowChrome> chrome;  // error and crash pages, links, keys, closing
  std::shared_ptr<ChannelReplies> replies;  // the answers to the extension's calls
};

class App::Impl final : public CommandServices {
 public:
  explicit Impl(App& owner);
  ~Impl();

  RunOutcome run(std::shared_ptr<const AppContext> context);
  Result<void> create_window(const WindowOptions& options);
  void quit(int code) override;
  void raise(const std::string& token);  // another start asked for the window
  void window_destroyed(Window& window);
  bool run_builtin(Window& window, const std::string& document, CommandCall& call);
  // The open window labelled `label`, or null.
  Window* find_window(std::string_view label) override {
    for (Window& w : windows) {
      if (w.label == label) return &w;
    }
    return nullptr;
  }

  std::list<Window>& open_windows() override { return windows; }
  EventHub& event_hub() override { return events; }
  ResourceTable& resource_table() override { return resources; }
  const AppContext& app_context() const override { return *context; }

  App& owner;
  std::shared_ptr<const AppContext> context;
  CommandHandler handler = nullptr;
  SetupStep setup;
  std::shared_ptr<RuntimeCore> core;
  GMainLoop* loop = nullptr;
  std::atomic<bool> running{false};
  int exit_code = 0;
  WebKitWebContext* web_context = nullptr;  // the process's context (web_data.h); not owned
  bool single_instance = true;
  std::list<Window> windows;
  EventHub events;
  ResourceTable resources;
  std::optional<Gate> gate;  // made for each run, under its policy
  std::function<void(std::string_view, std::string_view)> load_observer;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
};

// The application handle's implementation; outlives the application when threads hold handles.
class RuntimeCore final : public AppCore, public std::enable_shared_from_this<RuntimeCore> {
 public:
  explicit RuntimeCore(App::Impl* app) : app_(app) {}
  void detach();

  void emit(std::string_view event, std::string_view json_payload) override;
  bool request_exit(int code) override;
  [[noreturn]] void exit_process(int code) override;
  std::shared_ptr<void> state(std::type_index type) override;

 private:
  std::mutex mutex_;
  App::Impl* app_;  // null once the application is gone
};

// Serves the embedded assets on the runtime's local scheme.
void register_local_scheme(WebKitWebContext* context, const AppContext& app_context);
inline constexpr const char* kLocalScheme = "shell";

}  // namespace shell
