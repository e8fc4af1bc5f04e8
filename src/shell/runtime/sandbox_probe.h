#pragma once
// Whether the web engine's sandbox can start on this machine, found out before it is turned on:
// WebKitGTK 2.50 ends the whole program with a trap (status 133) when bubblewrap or
// xdg-dbus-proxy is there but fails, as in containers and on systems that refuse unprivileged
// user namespaces. A missing or unusable helper, or a trial run of both that fails, keeps the
// sandbox off, and the reason is said to the user in plain words.

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// Why the sandbox's helper programs cannot be used: one that is missing ("is not installed") or
// present but not executable ("is not executable"). Nothing when both can be run.
std::optional<std::string> sandbox_blocker(const char* bwrap, const char* dbus_proxy);

// What the trial binds, as the engine binds it: folders read-write (its data, cache and socket
// folders), and paths bound read-only when they exist (the user's fonts and themes), which bwrap
// still refuses when a folder on their way is a file.
struct SandboxBinds {
  std::vector<std::string> read_write;
  std::vector<std::string> read_only_try;
};

// A trial of the sandbox under way: bwrap alone and `dbus_proxy --version` inside it, with every
// namespace the engine asks for and `binds`, started when it is made, so that the start can do
// other work while they run. `result()` waits for them: the reason when a run failed (bwrap's own
// first line of standard error, or how it ended; bwrap's failure first), nothing when both ran.
// Each run is ended `timeout_ms` after the trial began; one still running when the trial goes is
// ended with it.
class SandboxTrial {
 public:
  SandboxTrial(const std::string& bwrap, const std::string& dbus_proxy, const SandboxBinds& binds,
               int timeout_ms = 5000);
  ~SandboxTrial();
  SandboxTrial(const SandboxTrial&) = delete;
  SandboxTrial& operator=(const SandboxTrial&) = delete;

  std::optional<std::string> result();

 private:
  struct Run;
  gint64 deadline_;
  int timeout_ms_;
  std::unique_ptr<Run> alone_, proxied_;
  std::optional<std::string> outcome_;
};

// A whole trial, waited for at once.
std::optional<std::string> sandbox_trial(const std::string& bwrap, const std::string& dbus_proxy,
                                         const SandboxBinds& binds, int timeout_ms = 5000);

}  // namespace shell
