#pragma once
// The shell runtime's application: GTK 3 windows with WebKitGTK web views, the page API global,
// command calls checked by the access policy, events to page script, managed state and an exit
// request usable from any thread. The product registers its command handler and a setup step,
// then runs the application with its context.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeindex>

#include "shell/app_handle.h"
#include "shell/result.h"
#include "shell/runtime/app_context.h"
#include "shell/runtime/command_call.h"

namespace shell {

// An initialisation script of a web view, run at the start of every document before its own
// scripts, in the page's script world.
struct InitScript {
  std::string source;
  bool all_frames = false;  // false: the top-level frame only
};

struct WindowOptions {
  std::string label;
  // An absolute URL, or, when `embedded`, a path into the embedded assets ("index.html").
  std::string address;
  bool embedded = false;
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<std::pair<int, int>> min_size;
  bool maximized = false;
  bool resizable = true;
  std::vector<InitScript> init_scripts;
  // When set, the window shows this HTML document with `address` as its base address instead of
  // loading `address`.
  std::optional<std::string> html;
};

// Where start-up failed: each stage has its own fatal message in the program.
enum class StartStage { Toolkit, Build, Setup };

struct RunOutcome {
  int exit_code = 0;
  std::optional<StartStage> failed_stage;
  std::string error;  // the cause when `failed_stage` is set
};

class App {
 public:
  using SetupStep = std::function<Result<void>(App&)>;

  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void set_command_handler(CommandHandler handler);
  void set_setup(SetupStep setup);
  // On by default: a second start of the same application (by identifier, on the session bus)
  // raises the first one's window and ends with status 0. Tests that run side by side turn it off.
  void set_single_instance(bool on);

  // Initialises GTK on this thread, builds the application from `context`, runs the setup step
  // once and then the event loop until the last window is closed or an exit is requested.
  RunOutcome run(std::shared_ptr<const AppContext> context);

  // Managed state: the first registration of a type wins; false when one was already there.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return manage(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  bool manage(std::type_index type, std::shared_ptr<void> value);

  Result<void> create_window(const WindowOptions& options);

  // Runs `body` as the body of an async function in the main frame of the window's page, in the
  // page's script world, and hands over its settled value as JSON text (or the error).
  void call_script(std::string_view window, std::string body,
                   std::function<void(Result<std::string>)> done);
  // How long a window's first load may go without committing before the runtime's "can't be
  // reached" page takes its place; kFirstCommitDeadline unless a test shortens it.
  void set_first_commit_deadline(std::chrono::milliseconds deadline);
  // Told of every finished load of a window's top-level document.
  void set_load_observer(
      std::function<void(std::string_view window, std::string_view uri)> observer);

  AppHandle handle() const;
  const AppContext& context() const;

  // The local address of an embedded page path: "shell://localhost/<path>".
  static std::string local_address(std::string_view path);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
