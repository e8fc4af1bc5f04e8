#pragma once
// The runtime's application inside: its windows, its run, and the two faces it shows, the
// window's (`WindowHost`) and the command groups' (`CommandServices`). Included only by the
// application's own source and the group registry.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "shell/runtime/app.h"
#include "shell/runtime/command_groups.h"
#include "shell/runtime/downloads.h"
#include "shell/runtime/event_hub.h"
#include "shell/runtime/gate/gate.h"
#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/launcher/launcher_entry.h"
#include "shell/runtime/resource_table.h"
#include "shell/runtime/web_data.h"
#include "shell/runtime/window/permissions.h"
#include "shell/runtime/window/window.h"

namespace shell {

class RuntimeCore;

class App::Impl final : public CommandServices, public WindowHost {
 public:
  explicit Impl(App& owner);
  ~Impl();

  RunOutcome run(std::shared_ptr<const AppContext> context);
  Result<void> create_window(const WindowOptions& options);
  void quit(int code) override;
  void raise(const std::string& token);  // another start asked for the window
  void window_destroyed(Window& window);
  // Lets the run's web context go, with its downloads and grants.
  void end_web_data();
  bool run_builtin(Window& window, const std::string& document, CommandCall& call);

  // WindowHost
  Gate& gate() override { return *call_gate; }
  AppHandle handle() const override;
  void route_call(Window& window, const std::string& document, CommandCall& call) override;
  bool downloads_under_way() const override { return downloads && downloads->under_way(); }
  std::chrono::milliseconds first_commit_deadline() const override { return commit_deadline; }
  std::string data_folder() const override { return web_data ? web_data->folders.data : ""; }
  void when_downloads_end(std::function<void()> done) override {
    if (downloads) downloads->when_all_end(std::move(done));
  }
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
  bool quitting = false;  // the first reason to end is the one the exit status gives
  // The run's web context and what hangs on it, made at the start of a run and gone at its end
  // (the windows before them).
  std::optional<WebData> web_data;
  WebKitWebContext* web_context = nullptr;  // web_data's
  std::unique_ptr<NotificationGrants> grants;
  std::unique_ptr<Downloads> downloads;
  bool single_instance = true;
  std::list<Window> windows;
  EventHub events;
  ResourceTable resources;
  std::optional<Gate> call_gate;  // made for each run, under its policy
  std::unique_ptr<LauncherEntry> launcher;  // for each run: the dock's progress bar
  std::function<void(std::string_view, std::string_view)> load_observer;
  std::chrono::milliseconds commit_deadline;  // kFirstCommitDeadline unless a test shortens it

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
  bool downloads_under_way() override;
  void progress(std::string_view task, std::optional<double> fraction) override;

 private:
  // Runs `work` on the main thread: at once when called there, otherwise from its loop, while
  // the application is still there.
  void on_main_thread(std::function<void(App::Impl&)> work);

  std::mutex mutex_;
  App::Impl* app_;  // null once the application is gone
};

}  // namespace shell
