#include "main/process/spawn.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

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

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

shell::Error os_failure(int err) { return shell::make_error(os_error(err)); }

// Builds the child's descriptor table: the three standard streams (some of them pointed at
// /dev/null) and nothing else, whatever the shell has open without close-on-exec.
int prepare_actions(FileActions& actions, const SpawnOptions& options, int null_fd) {
  if (options.out == Stdio::Null) {
    if (int rc = posix_spawn_file_actions_adddup2(actions.get(), null_fd, STDOUT_FILENO)) return rc;
  }
  if (options.err == Stdio::Null) {
    if (int rc = posix_spawn_file_actions_adddup2(actions.get(), null_fd, STDERR_FILENO)) return rc;
  }
  return posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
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
    if (errno != EINTR) return os_failure(errno);
  }
  return status;
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Whether the child ended before the deadline, without reaping it. A pidfd lets poll() sleep until
// the child ends; kernels without pidfd_open (before Linux 5.3) get a short polling loop instead.
bool ended_by(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.get() >= 0) {
    pollfd watched{pidfd.get(), POLLIN, 0};
    for (;;) {
      const int ready = ::poll(&watched, 1, milliseconds_until(deadline));
      if (ready > 0) return true;
      if (ready == 0) return false;
      if (errno != EINTR) break;
    }
  }
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

std::string os_error(int err) {
  char buffer[256];
  // GNU strerror_r: returns a pointer that may or may not point into buffer.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

shell::Result<pid_t> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return os_failure(EINVAL);
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) {
      return shell::make_error("nul byte found in provided data");
    }
  }

  const bool needs_null = options.out == Stdio::Null || options.err == Stdio::Null;
  Fd null_fd(needs_null ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1);
  if (needs_null && null_fd.get() < 0) return os_failure(errno);

  FileActions actions;
  if (actions.init_error()) return os_failure(actions.init_error());
  if (int rc = prepare_actions(actions, options, null_fd.get())) return os_failure(rc);
  SpawnAttr attr;
  if (attr.init_error()) return os_failure(attr.init_error());
  if (int rc = prepare_attr(attr)) return os_failure(rc);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = options.search_path
                     ? posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ)
                     : posix_spawn(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
  if (rc != 0) return os_failure(rc);
  return pid;
}

shell::Result<int> run_and_wait(const std::vector<std::string>& argv, const SpawnOptions& options) {
  auto pid = spawn(argv, options);
  if (!pid) return shell::make_error(pid.error());
  return wait_for(*pid);
}

shell::Result<std::optional<int>> run_and_wait_until(
    const std::vector<std::string>& argv, const SpawnOptions& options,
    std::chrono::steady_clock::time_point deadline) {
  auto pid = spawn(argv, options);
  if (!pid) return shell::make_error(pid.error());
  if (!ended_by(*pid, deadline)) {
    ::kill(*pid, SIGKILL);
    g_child_watch_add(*pid, reap_child, nullptr);
    return std::optional<int>();
  }
  auto status = wait_for(*pid);
  if (!status) return shell::make_error(status.error());
  return std::optional<int>(*status);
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
