#include "main/process/spawn.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "main/process/unique_fd.h"

extern char** environ;

namespace fomel::process {
namespace {

class FileActions {
 public:
  FileActions() { error_ = posix_spawn_file_actions_init(&actions_); }
  ~FileActions() {
    if (error_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  int init_error() const { return error_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  int error_;
};

class SpawnAttr {
 public:
  SpawnAttr() { error_ = posix_spawnattr_init(&attr_); }
  ~SpawnAttr() {
    if (error_ == 0) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;

  int init_error() const { return error_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  int error_;
};

// The descriptor of the program file started from a descriptor, in the child.
constexpr int kExecFd = STDERR_FILENO + 1;

// Builds the child's descriptor table: the three standard streams (some of them pointed at
// /dev/null), the program file when it is started from a descriptor, and nothing else, whatever
// the shell has open without close-on-exec.
int prepare_actions(FileActions& actions, const SpawnOptions& options, int null_fd) {
  if (options.out == Stdio::Null) {
    if (int rc = posix_spawn_file_actions_adddup2(actions.get(), null_fd, STDOUT_FILENO)) return rc;
  }
  if (options.err == Stdio::Null) {
    if (int rc = posix_spawn_file_actions_adddup2(actions.get(), null_fd, STDERR_FILENO)) return rc;
  }
  int first_closed = STDERR_FILENO + 1;
  if (options.exec_fd >= 0) {
    if (int rc = posix_spawn_file_actions_adddup2(actions.get(), options.exec_fd, kExecFd)) {
      return rc;
    }
    first_closed = kExecFd + 1;
  }
  return posix_spawn_file_actions_addclosefrom_np(actions.get(), first_closed);
}

// The shell's toolkit may block signals on its threads or ignore SIGPIPE; both would be inherited
// across exec, so the child starts with an empty mask and the default SIGPIPE action.
int prepare_attr(SpawnAttr& attr) {
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (int rc = posix_spawnattr_setsigmask(attr.get(), &empty)) return rc;
  if (int rc = posix_spawnattr_setsigdefault(attr.get(), &defaults)) return rc;
  return posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void reap_child(GPid pid, gint /*status*/, gpointer /*data*/) { g_spawn_close_pid(pid); }

shell::Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return shell::os_failure(errno);
  }
  return status;
}

unsigned milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0u : static_cast<unsigned>(std::min<long long>(left.count(), 1 << 30));
}

}  // namespace

shell::Result<pid_t> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return shell::os_failure(EINVAL);
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) {
      return shell::make_error("nul byte found in provided data");
    }
  }

  const bool needs_null = options.out == Stdio::Null || options.err == Stdio::Null;
  UniqueFd null_fd(needs_null ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1);
  if (needs_null && null_fd.get() < 0) return shell::os_failure(errno);

  FileActions actions;
  if (actions.init_error()) return shell::os_failure(actions.init_error());
  if (int rc = prepare_actions(actions, options, null_fd.get())) return shell::os_failure(rc);
  SpawnAttr attr;
  if (attr.init_error()) return shell::os_failure(attr.init_error());
  if (int rc = prepare_attr(attr)) return shell::os_failure(rc);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const std::string from_fd = "/proc/self/fd/" + std::to_string(kExecFd);
  const int rc =
      options.exec_fd >= 0
          ? posix_spawn(&pid, from_fd.c_str(), actions.get(), attr.get(), args.data(), environ)
      : options.search_path
          ? posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ)
          : posix_spawn(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
  if (rc != 0) return shell::os_failure(rc);
  return pid;
}

shell::Result<int> run_and_wait(const std::vector<std::string>& argv, const SpawnOptions& options) {
  auto pid = spawn(argv, options);
  if (!pid) return shell::make_error(pid.error());
  return wait_for(*pid);
}

// What the main loop's two sources and the owner's handle share about one watched child. The
// pidfd names exactly this child, so a kill can never reach another process that took over its
// number after GLib reaped it in the same main loop iteration.
struct WatchedChild::State {
  pid_t pid = -1;
  int pidfd = -1;
  guint timeout = 0;
  std::function<void(std::optional<int>)> done;

  ~State() { close_pidfd(); }

  void close_pidfd() {
    if (pidfd >= 0) close(pidfd);
    pidfd = -1;
  }

  void kill_child() {
    // Through syscall(): Debian 12's glibc has no wrapper for pidfd_send_signal. A child that is
    // already gone fails it with ESRCH, which is what we want. Kernels without pidfds (before
    // Linux 5.3) get a plain kill.
    if (pidfd >= 0) {
      (void)::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    } else {
      ::kill(pid, SIGKILL);
    }
  }

  // Stops watching: no timeout any more, no answer to give. The child watch stays to reap it.
  void give_up() {
    if (timeout) g_source_remove(timeout);
    timeout = 0;
    done = nullptr;
    close_pidfd();
  }

  void finish(std::optional<int> status) noexcept {
    auto answer = std::move(done);
    give_up();
    // No exception may cross into GLib; `done` is documented not to throw.
    if (answer) answer(status);
  }
};

namespace {

using SharedState = std::shared_ptr<WatchedChild::State>;

void drop_state(gpointer data) { delete static_cast<SharedState*>(data); }

void on_watched_exit(GPid pid, gint status, gpointer data) {
  g_spawn_close_pid(pid);
  const SharedState state = *static_cast<SharedState*>(data);
  state->finish(status);
}

gboolean on_watch_deadline(gpointer data) {
  const SharedState state = *static_cast<SharedState*>(data);
  state->timeout = 0;  // this source ends with the return below
  if (state->done) state->kill_child();
  state->finish(std::nullopt);
  return G_SOURCE_REMOVE;
}

}  // namespace

WatchedChild::WatchedChild(std::shared_ptr<State> state) : state_(std::move(state)) {}

WatchedChild::~WatchedChild() {
  if (!state_->done) return;
  state_->kill_child();
  state_->give_up();
}

pid_t WatchedChild::pid() const { return state_->pid; }

shell::Result<std::unique_ptr<WatchedChild>> watch_until(
    const std::vector<std::string>& argv, const SpawnOptions& options,
    std::chrono::steady_clock::time_point deadline, std::function<void(std::optional<int>)> done) {
  auto pid = spawn(argv, options);
  if (!pid) return shell::make_error(pid.error());
  auto state = std::make_shared<WatchedChild::State>();
  state->pid = *pid;
  // Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
  // Nothing has reaped the child yet, so the number still names it.
  // A pidfd is close-on-exec from the start.
  state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
  state->done = std::move(done);
  g_child_watch_add_full(G_PRIORITY_DEFAULT, *pid, on_watched_exit, new SharedState(state),
                         drop_state);
  state->timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds_until(deadline),
                                      on_watch_deadline, new SharedState(state), drop_state);
  return std::make_unique<WatchedChild>(std::move(state));
}

shell::Result<pid_t> spawn_detached(const std::vector<std::string>& argv,
                                    const SpawnOptions& options) {
  auto pid = spawn(argv, options);
  if (!pid) return pid;
  // GLib waits for exactly this child from the default main context once it ends, so the caller
  // never blocks and no zombie is left, however many children are started.
  g_child_watch_add(*pid, reap_child, nullptr);
  return pid;
}

}  // namespace fomel::process
