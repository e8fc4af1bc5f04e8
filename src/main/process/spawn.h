#pragma once
// Child processes started with posix_spawn: no copy of the shell's address space, and no file
// descriptor of the shell beyond the three standard streams reaches the child.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace fomel::process {

enum class Stdio { Inherit, Null };

struct SpawnOptions {
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
  // Look argv[0] up on PATH (true) or run it as the path given (false).
  bool search_path = true;
  // When set, the program started is the file open on this descriptor (a sealed copy, which no
  // path can be swapped under): the child gets it as descriptor 3 and starts /proc/self/fd/3,
  // so a script's interpreter can read it too; argv[0] stays the name the program is known by.
  int exec_fd = -1;
};

// Starts argv[0] with the arguments argv (argv[0] included) in the shell's environment and working
// directory; standard input is inherited. Errors: "nul byte found in provided data" when an
// argument holds a NUL, otherwise "<strerror> (os error N)".
shell::Result<pid_t> spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

// Starts the program and waits for it; returns the raw wait status (see <sys/wait.h>).
shell::Result<int> run_and_wait(const std::vector<std::string>& argv, const SpawnOptions& options);

// A child watched from the default main context until it ends or its deadline passes.
class WatchedChild {
 public:
  struct State;
  explicit WatchedChild(std::shared_ptr<State> state);
  // A child still watched is killed (SIGKILL) and reaped later by the main loop; its `done` is
  // then never called.
  ~WatchedChild();
  WatchedChild(const WatchedChild&) = delete;
  WatchedChild& operator=(const WatchedChild&) = delete;

  pid_t pid() const;

 private:
  std::shared_ptr<State> state_;
};

// Starts the program and returns at once; nothing blocks the caller's thread. `done` is called
// once, from the default main context: with the raw wait status (see <sys/wait.h>) when the child
// ends by `deadline`, or with nothing at the deadline. A child still running then is killed
// (SIGKILL), since an answer that comes too late has no use. Either way the main loop reaps it, so
// no zombie and no descriptor stays behind. `done` must not throw.
shell::Result<std::unique_ptr<WatchedChild>> watch_until(
    const std::vector<std::string>& argv, const SpawnOptions& options,
    std::chrono::steady_clock::time_point deadline, std::function<void(std::optional<int>)> done);

// Starts the program without waiting for it. Once it ends, it is reaped so no zombie stays behind;
// it may outlive the shell.
shell::Result<pid_t> spawn_detached(const std::vector<std::string>& argv,
                                    const SpawnOptions& options);


}  // namespace fomel::process
