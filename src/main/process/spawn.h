#pragma once
// Child processes started with posix_spawn: no copy of the shell's address space, and no file
// descriptor of the shell beyond the three standard streams reaches the child.

#include <sys/types.h>

#include <chrono>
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
};

// Starts argv[0] with the arguments argv (argv[0] included) in the shell's environment and working
// directory; standard input is inherited. Errors: "nul byte found in provided data" when an
// argument holds a NUL, otherwise "<strerror> (os error N)".
shell::Result<pid_t> spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

// Starts the program and waits for it; returns the raw wait status (see <sys/wait.h>).
shell::Result<int> run_and_wait(const std::vector<std::string>& argv, const SpawnOptions& options);

// Starts the program and waits for it until `deadline`. Returns the raw wait status, or nothing
// when the child had not ended by then: it is then killed (SIGKILL), since an answer that comes too
// late has no use, and reaped by the default main context once it is gone, so the caller never
// blocks past the deadline and no zombie stays behind.
shell::Result<std::optional<int>> run_and_wait_until(
    const std::vector<std::string>& argv, const SpawnOptions& options,
    std::chrono::steady_clock::time_point deadline);

// Starts the program without waiting for it. Once it ends, it is reaped so no zombie stays behind;
// it may outlive the shell.
shell::Result<pid_t> spawn_detached(const std::vector<std::string>& argv,
                                    const SpawnOptions& options);

// "<strerror(err)> (os error <err>)"
std::string os_error(int err);

}  // namespace fomel::process
