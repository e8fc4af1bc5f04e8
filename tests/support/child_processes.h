#pragma once
// What the test process's own children are doing, read from /proc: the ones that ended and were
// not reaped, and whether a given process still runs.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace fomel::testing {

// "R", "S", "Z", … for the process, or "" when it is gone.
inline std::string process_state(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("State:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      std::string state;
      fields >> state;
      return state;
    }
  }
  return "";
}

// Children of this process that have ended and are not yet reaped.
inline int zombie_children() {
  int zombies = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  const std::string own_pid = std::to_string(getpid());
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    std::string state, ppid;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("State:", 0) == 0) state = line;
      if (line.rfind("PPid:", 0) == 0) ppid = line.substr(line.find_first_not_of(" \t", 5));
    }
    if (ppid == own_pid && state.find('Z') != std::string::npos) ++zombies;
  }
  closedir(proc);
  return zombies;
}

}  // namespace fomel::testing
