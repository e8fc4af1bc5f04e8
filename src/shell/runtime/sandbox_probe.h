#pragma once
// Whether the web engine's sandbox can start on this machine, found out before it is turned on:
// WebKitGTK 2.50 ends the whole program with a trap (status 133) when bubblewrap or
// xdg-dbus-proxy is there but fails, as in containers and on systems that refuse unprivileged
// user namespaces. A missing or unusable helper, or a trial run of both that fails, keeps the
// sandbox off, and the reason is said to the user in plain words.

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

// Runs bwrap alone, then `dbus_proxy --version` inside it, with every namespace the engine asks
// for and `binds`. Returns the reason when a run fails (bwrap's own first line of standard
// error, or how it ended), nothing when both ran. Each run is ended after `timeout_ms`.
std::optional<std::string> sandbox_trial(const std::string& bwrap, const std::string& dbus_proxy,
                                         const SandboxBinds& binds, int timeout_ms = 5000);

}  // namespace shell
