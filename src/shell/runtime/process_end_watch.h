#pragma once
// The end of a helper process of the web engine, seen from the main loop. WebKitGTK 2.50 tells
// nothing when its network process dies during a download: the download emits neither "failed"
// nor "finished" and its temporaries stay. The runtime finds that process among its own
// children and watches it through a pidfd, which never reaps it (the engine does).

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>

namespace shell {

// The child of this process whose name (as /proc shows it, at most 15 characters) is `name`.
std::optional<pid_t> find_child(std::string_view name);

// The name the engine's network process has in /proc.
inline constexpr std::string_view kNetworkProcessName = "WebKitNetworkPr";

// Calls `ended` once, from the main loop, when `pid` has ended; nothing after it is destroyed.
class ProcessEndWatch {
 public:
  ProcessEndWatch(pid_t pid, std::function<void()> ended);
  ~ProcessEndWatch();
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the watch holds the process (false when it had gone already or pidfds are missing).
  bool watching() const { return source_ != 0; }

 private:
  pid_t pid_;
  int fd_ = -1;
  unsigned source_ = 0;
  std::function<void()> ended_;
};

}  // namespace shell
