#pragma once
// End-to-end harness: runs the real runtime, the product's dispatcher and the generated context
// in a real WebKitGTK web view, opens one page in the window "main" and drives it with script.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/runtime/app.h"

namespace e2e {

inline constexpr const char* kServicePage = "https://app.fomel.io/app/wealth?standalone=1";

class Driver {
 public:
  explicit Driver(shell::App& app) : app_(app) {}
  // Runs `body` as an async function in the top document and returns its value. A thrown error
  // comes back as {"thrown": message}.
  nlohmann::json eval(const std::string& body);
  // Lets the main loop run for `ms` milliseconds.
  void pump(int ms);
  // Waits until `pred` holds (checked every 10 ms), at most `timeout_ms`.
  bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000);
  shell::App& app() { return app_; }
  int loads = 0;

 private:
  shell::App& app_;
};

struct Page {
  std::string address = kServicePage;  // base address of `html`, or the embedded path
  std::string html = "<!doctype html><html><body></body></html>";
  bool embedded = false;
  // Loads `address` itself (a loopback server's page) instead of showing `html` there.
  bool load_address = false;
  // Scripts the window runs at the start of its documents (the product adds the desktop bridge).
  std::vector<shell::InitScript> init_scripts;
  // Whether `body` waits for a first finished load (a page that never loads runs it at once).
  bool wait_for_load = true;
  // How long the first load may go without committing (ms); the product's bound when 0.
  int first_commit_deadline_ms = 0;
  // The program's command handler; the product's dispatcher unless a test brings its own.
  shell::CommandHandler handler = nullptr;
  // Takes the one-instance name on the session bus, as the program does; only a test with a
  // session bus of its own may.
  bool single_instance = false;
};

// Opens `page` in the window "main", waits for it to load, runs `body`, then ends the
// application. Returns the exit code.
int with_page(const Page& page, const std::function<void(Driver&)>& body);

// Script helper defined in every eval: `call(cmd, args)` settles to {ok: value} or
// {err: reason, type: typeof reason}.
extern const char* const kCallHelper;

}  // namespace e2e
