// Cost of one tts_speak call against the three bare process starts it performs (probe, cancel,
// speak), measured in the same run with the same stand-in programs, and what 1,000 calls leave
// behind in memory, file descriptors and child processes.
//
// Usage: bench_speech [STANDIN_DIR [ROUNDS [CALLS_PER_ROUND]]]
// STANDIN_DIR holds executable `which` and `spd-say` stand-ins (by default the test fixtures); it
// becomes the whole search path.

#include <dirent.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/speech/tts.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  long rss_kib = 0;
  int fds = 0;
  int children = 0;  // zombies included
};

long rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int count_entries(const char* path) {
  int n = 0;
  if (DIR* dir = opendir(path)) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n - 1;  // the descriptor of the listing itself
}

int child_count() {
  const pid_t self = getpid();
  int n = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold spaces, so read after its closing parenthesis.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) ++n;
  }
  closedir(proc);
  return n;
}

Usage usage() { return {rss_kib(), count_entries("/proc/self/fd"), child_count()}; }

// Finished speaking processes are reaped from the default main context, as in the shell.
void drain_children() {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (child_count() > 0 && Clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The baseline: posix_spawnp of the same three programs with the same standard streams, the first
// two waited for, the third reaped later like the shell's speaking processes.
class BareStarts {
 public:
  BareStarts() {
    null_fd_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_init(&quiet_);
    posix_spawn_file_actions_adddup2(&quiet_, null_fd_, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&quiet_, null_fd_, STDERR_FILENO);
  }
  ~BareStarts() {
    posix_spawn_file_actions_destroy(&quiet_);
    close(null_fd_);
  }
  BareStarts(const BareStarts&) = delete;
  BareStarts& operator=(const BareStarts&) = delete;

  bool once(std::vector<pid_t>& speaking) {
    static char which[] = "which", spd_say[] = "spd-say", name[] = "spd-say", cancel[] = "-C",
                rate_flag[] = "-r", rate[] = "0", lang_flag[] = "-l", lang[] = "fa",
                dashes[] = "--", text[] = "Fomel speaks";
    char* probe_argv[] = {which, name, nullptr};
    char* cancel_argv[] = {spd_say, cancel, nullptr};
    char* speak_argv[] = {spd_say, rate_flag, rate, lang_flag, lang, dashes, text, nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, which, &quiet_, nullptr, probe_argv, environ) != 0) return false;
    waitpid(pid, &status, 0);
    if (posix_spawnp(&pid, spd_say, nullptr, nullptr, cancel_argv, environ) != 0) return false;
    waitpid(pid, &status, 0);
    if (posix_spawnp(&pid, spd_say, &quiet_, nullptr, speak_argv, environ) != 0) return false;
    speaking.push_back(pid);
    return true;
  }

 private:
  int null_fd_ = -1;
  posix_spawn_file_actions_t quiet_;
};

// One tts_speak call as the page sees it: made, then the main loop run until it is answered (the
// probe and the cancel are waited for from the main loop).
shell::Result<void> speak_and_wait(fomel::speech::SpeechQueue& queue,
                                   const std::optional<std::string>& lang) {
  std::optional<shell::Result<void>> answer;
  queue.speak("Fomel speaks", lang, 1.0f, [&](shell::Result<void> r) { answer = std::move(r); });
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  return *answer;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* standins = argc > 1 ? argv[1] : SPEECH_FIXTURES;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  const int calls = argc > 3 ? std::atoi(argv[3]) : 100;
  setenv("PATH", standins, 1);
  setenv("SPEECH_STANDIN_LOG", "/dev/null", 1);
  const std::optional<std::string> lang = "fa-IR";

  BareStarts bare;
  fomel::speech::SpeechQueue queue;
  std::vector<double> bare_us, speak_us;
  // Warm-up: the page cache, the dynamic loader's caches, malloc's arenas.
  for (int i = 0; i < 20; ++i) {
    std::vector<pid_t> speaking;
    bare.once(speaking);
    for (pid_t p : speaking) waitpid(p, nullptr, 0);
    (void)speak_and_wait(queue, lang);
  }
  drain_children();

  // Alternating rounds, so that drift in the machine's load touches both sides alike. Each round
  // ends once its speaking processes are reaped; that wait is not timed on either side.
  for (int r = 0; r < rounds; ++r) {
    std::vector<pid_t> speaking;
    auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) {
      if (!bare.once(speaking)) {
        std::fprintf(stderr, "bare start failed: are the stand-ins in %s?\n", standins);
        return 1;
      }
    }
    auto t1 = Clock::now();
    for (pid_t p : speaking) waitpid(p, nullptr, 0);
    bare_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / calls);

    t0 = Clock::now();
    for (int i = 0; i < calls; ++i) {
      if (auto spoken = speak_and_wait(queue, lang); !spoken) {
        std::fprintf(stderr, "tts_speak failed: %s\n", spoken.error().c_str());
        return 1;
      }
    }
    t1 = Clock::now();
    drain_children();
    speak_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / calls);
  }
  const double bare_median = median(bare_us), speak_median = median(speak_us);
  std::printf("bare starts (probe, cancel, speak): median %.1f us per set over %d rounds of %d\n",
              bare_median, rounds, calls);
  std::printf("tts_speak:                          median %.1f us per call\n", speak_median);
  std::printf("ratio tts_speak / bare starts:      %.3f (target <= 1.2)\n",
              speak_median / bare_median);

  // What 1,000 calls leave behind, once their speaking processes have ended.
  const Usage before = usage();
  for (int i = 0; i < 1000; ++i) (void)speak_and_wait(queue, lang);
  drain_children();
  const Usage after = usage();
  std::printf("1000 calls: RSS %ld -> %ld KiB, fds %d -> %d, child processes %d -> %d\n",
              before.rss_kib, after.rss_kib, before.fds, after.fds, before.children,
              after.children);
  const bool leaked = after.fds > before.fds || after.children > before.children;
  if (leaked) std::printf("LEAK: descriptors or child processes grew\n");
  return leaked ? 1 : 0;
}
