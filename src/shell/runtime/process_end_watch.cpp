// A helper process's end, found and watched without reaping it (process_end_watch.h).

#include "shell/runtime/process_end_watch.h"

#include <dirent.h>
#include <glib-unix.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace shell {

std::optional<pid_t> find_child(std::string_view name) {
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<pid_t> found;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // "<pid> (<name>) <state> <parent> …"
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > text.size())
      continue;
    const pid_t parent = static_cast<pid_t>(std::strtol(text.c_str() + close + 4, nullptr, 10));
    if (parent == self && std::string_view(text).substr(open + 1, close - open - 1) == name) {
      found = pid;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

ProcessEndWatch::ProcessEndWatch(pid_t pid, std::function<void()> ended)
    : pid_(pid), ended_(std::move(ended)) {
  fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd_ < 0) return;
  // A pidfd is readable once its process has ended.
  source_ = g_unix_fd_add(
      fd_, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* watch = static_cast<ProcessEndWatch*>(data);
        watch->source_ = 0;
        // The callback may destroy the watch: nothing of it is touched after.
        auto ended = std::move(watch->ended_);
        if (ended) ended();
        return G_SOURCE_REMOVE;
      },
      this);
}

ProcessEndWatch::~ProcessEndWatch() {
  if (source_) g_source_remove(source_);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace shell
