#pragma once
// The running application as a command sees it: send events, request the exit, reach
// application-wide managed state, ask whether a download is under way, show the progress of its
// work on the desktop's dock. Free of GTK and WebKit so that commands stay plain C++.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <typeindex>

namespace shell {

// Implemented by the runtime (and by fakes in tests).
class AppCore {
 public:
  virtual ~AppCore() = default;
  // Sends `event` with `json_payload` (compact JSON text) to every listener of the application.
  virtual void emit(std::string_view event, std::string_view json_payload) = 0;
  // Asks the event loop to end with `code`. Callable from any thread; false when the request could
  // not be delivered (the loop is gone).
  virtual bool request_exit(int code) = 0;
  // The runtime's clean-up before exit, then the process ends with `code`. For threads whose exit
  // request could not be delivered.
  [[noreturn]] virtual void exit_process(int code) = 0;
  // Managed state registered under `type`, or nullptr.
  virtual std::shared_ptr<void> state(std::type_index type) = 0;
  // Whether a download of the windows' pages is under way, which ending the application would
  // cancel. From the main thread, where commands run.
  virtual bool downloads_under_way() = 0;
  // Work under way, as the desktop's dock shows it beside the application's launcher: `task`
  // (a name of the caller's, such as "update") is `fraction` (0 to 1) done, or over when there
  // is none. Callable from any thread. A core with no desktop to tell (a test's) shows nothing.
  virtual void progress(std::string_view task, std::optional<double> fraction) {
    (void)task;
    (void)fraction;
  }
};

// Cheap to copy; copies may be kept by other threads.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  void emit(std::string_view event, std::string_view json_payload) const {
    core_->emit(event, json_payload);
  }
  bool request_exit(int code) const { return core_->request_exit(code); }
  void show_progress(std::string_view task, double fraction) const {
    core_->progress(task, fraction);
  }
  void end_progress(std::string_view task) const { core_->progress(task, std::nullopt); }
  [[noreturn]] void exit_process(int code) const {
    core_->exit_process(code);
    // g++ does not carry [[noreturn]] through a virtual call; an implementation that returns
    // anyway must not fall back into the caller.
    std::abort();
  }

  bool downloads_under_way() const { return core_->downloads_under_way(); }
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(core_->state(std::type_index(typeid(T))));
  }

 private:
  std::shared_ptr<AppCore> core_;
};

}  // namespace shell
