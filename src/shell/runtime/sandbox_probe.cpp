// The sandbox's look before the leap: the helper programs' presence, then one trial run of both.

#include "shell/runtime/sandbox_probe.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "shell/result.h"
#include "shell/runtime/gobject_ptr.h"

namespace shell {
namespace {

// Reads the child's standard error until it closes or the deadline passes; false at the deadline.
bool read_until_closed(int fd, std::string& text, gint64 deadline_us) {
  char buffer[4096];
  for (;;) {
    const gint64 left_ms = (deadline_us - g_get_monotonic_time()) / 1000;
    if (left_ms <= 0) return false;
    struct pollfd wanted {
      fd, POLLIN, 0
    };
    const int ready = ::poll(&wanted, 1, static_cast<int>(left_ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    // The first line is all the reason needs; the rest is read only to let the child go on.
    if (text.size() < 4096) text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Waits for `pid` until the deadline; kills it after. Returns its wait status. A child that
// has closed its standard error is on its way out: the first waits are short.
int reap(GPid pid, gint64 deadline_us, bool& timed_out) {
  int status = 0;
  gulong pause_us = 200;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (g_get_monotonic_time() >= deadline_us) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    g_usleep(pause_us);
    pause_us = std::min<gulong>(pause_us * 2, 5000);
  }
  return status;
}

}  // namespace

// One trial program under way: its process and the read end of its standard error.
struct SandboxTrial::Run {
  std::string who;  // named when it fails without a word
  GPid pid = 0;
  int error_fd = -1;
  std::optional<std::string> failed_to_start;

  Run(std::vector<std::string> args, std::string name) : who(std::move(name)) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    GError* raw_error = nullptr;
    // Standard output goes nowhere; no descriptor of this process goes along.
    const bool spawned = g_spawn_async_with_pipes(
        nullptr, argv.data(), nullptr,
        GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, &pid,
        nullptr, nullptr, &error_fd, &raw_error);
    const GErrorPtr error(raw_error);
    if (!spawned) {
      pid = 0;
      failed_to_start =
          args[0] + " cannot be started: " + (error ? error->message : "unknown error");
    }
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    if (pid == 0) return;
    bool ended_now = false;
    (void)reap(pid, 0, ended_now);  // kills one that is still running
    end();
  }

  void end() {
    if (error_fd >= 0) ::close(error_fd);
    error_fd = -1;
    g_spawn_close_pid(pid);
    pid = 0;
  }

  // Waits for the run until `deadline`: nothing when it ended well, else why not.
  std::optional<std::string> finish(gint64 deadline, int timeout_ms) {
    if (failed_to_start) return failed_to_start;
    std::string text;
    bool timed_out = !read_until_closed(error_fd, text, deadline);
    const int status = reap(pid, timed_out ? g_get_monotonic_time() : deadline, timed_out);
    end();
    if (timed_out) {
      return who + " did not finish a trial run within " + std::to_string(timeout_ms / 1000) + " s";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (const auto line_end = text.find('\n'); line_end != std::string::npos) text.erase(line_end);
    // bwrap names itself; what runs inside it is named here.
    if (!text.empty()) return text.starts_with("bwrap:") ? text : who + ": " + text;
    if (WIFSIGNALED(status))
      return who + " was ended by signal " + std::to_string(WTERMSIG(status));
    return who + " ended with status " + std::to_string(WEXITSTATUS(status));
  }
};

std::optional<std::string> sandbox_blocker(const char* bwrap, const char* dbus_proxy) {
  struct Need {
    const char* path;
    const char* package;
  };
  std::string missing, unusable;
  for (const Need& need : {Need{bwrap, "bubblewrap"}, Need{dbus_proxy, "xdg-dbus-proxy"}}) {
    if (::access(need.path, X_OK) == 0) continue;
    struct stat status {};
    const bool present = ::stat(need.path, &status) == 0;
    std::string& list = present ? unusable : missing;
    if (!list.empty()) list += " and ";
    list += std::string(need.path) + " (package " + need.package + ")";
  }
  auto verb = [](const std::string& list, const char* what) {
    return list + (list.find(" and ") == std::string::npos ? " is " : " are ") + what;
  };
  if (!missing.empty() && !unusable.empty()) {
    return verb(missing, "not installed") + "; " + verb(unusable, "not executable");
  }
  if (!missing.empty()) return verb(missing, "not installed");
  if (!unusable.empty()) return verb(unusable, "not executable");
  return std::nullopt;
}

SandboxTrial::SandboxTrial(const std::string& bwrap, const std::string& dbus_proxy,
                           const SandboxBinds& binds, int timeout_ms)
    : deadline_(g_get_monotonic_time() + gint64{timeout_ms} * 1000), timeout_ms_(timeout_ms) {
  // Every namespace the engine unshares (a user namespace where one is needed and allowed, as
  // the engine does for an unprivileged user), the root read-only, the folders read-write.
  std::vector<std::string> sandbox{
      bwrap,    "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--dev", "/dev",
      "--proc", "/proc",         "--tmpfs",           "/tmp"};
  for (const std::string& folder : binds.read_write) {
    sandbox.insert(sandbox.end(), {"--bind", folder, folder});
  }
  for (const std::string& path : binds.read_only_try) {
    sandbox.insert(sandbox.end(), {"--ro-bind-try", path, path});
  }
  sandbox.emplace_back("--");
  // bwrap alone as well as the proxy inside it, so that a failure of the proxy is told apart
  // from bwrap's own. Both run at once: the start waits for the slower one only.
  std::vector<std::string> alone = sandbox;
  alone.emplace_back("/bin/true");
  std::vector<std::string> proxied = sandbox;
  proxied.insert(proxied.end(), {dbus_proxy, "--version"});
  alone_ = std::make_unique<Run>(std::move(alone), bwrap);
  proxied_ = std::make_unique<Run>(std::move(proxied), dbus_proxy);
}

SandboxTrial::~SandboxTrial() = default;

std::optional<std::string> SandboxTrial::result() {
  if (!alone_) return outcome_;
  outcome_ = alone_->finish(deadline_, timeout_ms_);
  if (!outcome_) outcome_ = proxied_->finish(deadline_, timeout_ms_);
  alone_.reset();
  proxied_.reset();  // ends a proxy run that is still going after bwrap failed
  return outcome_;
}

std::optional<std::string> sandbox_trial(const std::string& bwrap, const std::string& dbus_proxy,
                                         const SandboxBinds& binds, int timeout_ms) {
  return SandboxTrial(bwrap, dbus_proxy, binds, timeout_ms).result();
}

}  // namespace shell
