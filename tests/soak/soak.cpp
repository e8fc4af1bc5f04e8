// Soak run of the shell in one process: command calls, an update stream and spoken texts, with
// the shell's resident memory, open descriptors and child processes measured between the phases.
//   soak [--calls N] [--stream-mib M] [--texts T]   (defaults 100000, 1024, 1000)
// Prints one line per phase and fails when descriptors grew, a child process was left (zombie or
// running), a call got a wrong answer, or the update file is not the size that was streamed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fomel/identity.h"
#include "harness.h"

namespace {

using nlohmann::json;

long rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Open descriptors, leaving out the files under /proc and /sys: the web view's memory-pressure
// monitor opens /proc/meminfo, /proc/zoneinfo and the cgroup memory files once, the first time the
// process grows past its threshold, and keeps them for the process's life. Left out too: the
// update session's download, which it keeps open and locked until install or exit.
std::string held_download;
int open_fds() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || target.starts_with("/proc/") || target.starts_with("/sys/")) continue;
    if (!held_download.empty() &&
        (target == held_download || target == held_download + " (deleted)"))
      continue;
    ++count;
  }
  return count;
}

// Children of this process by state: running or sleeping ones, and zombies.
struct Children {
  int alive = 0, zombies = 0;
};
Children children() {
  Children c;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) continue;
    // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (std::to_string(ppid) != self) continue;
    // The web view's own helper processes are children too (the sandboxed web process below
    // its bwrap launcher); only stand-in programs count.
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("WebKit", 0) == 0 || name == "bwrap") continue;
    (state == 'Z' ? c.zombies : c.alive)++;
  }
  return c;
}

struct Figures {
  long rss;
  int fds;
};
Figures measure(const char* phase, double seconds, const Figures* base) {
  Figures f{rss_kib(), open_fds()};
  const Children c = children();
  std::printf("%-22s %7.1f s  RSS %7.1f MiB", phase, seconds, f.rss / 1024.0);
  if (base) std::printf(" (%+.1f MiB)", (f.rss - base->rss) / 1024.0);
  std::printf("  fds %d", f.fds);
  if (base) std::printf(" (%+d)", f.fds - base->fds);
  std::printf("  children %d alive, %d zombie\n", c.alive, c.zombies);
  std::fflush(stdout);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  long calls = 100000, stream_mib = 1024, texts = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const long value = std::atol(argv[i + 1]);
    if (flag == "--calls")
      calls = value;
    else if (flag == "--stream-mib")
      stream_mib = value;
    else if (flag == "--texts")
      texts = value;
  }

  // A private temporary folder for the update file and a stand-in speech program on PATH.
  char folder[] = "/tmp/fomel-soak-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string bin = std::string(folder) + "/bin";
  std::filesystem::create_directory(bin);
  std::ofstream(bin + "/spd-say") << "#!/bin/sh\nexit 0\n";
  chmod((bin + "/spd-say").c_str(), 0755);
  setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  setenv("TMPDIR", folder, 1);

  int failures = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::printf("FAIL: %s\n", what.c_str());
      ++failures;
    }
  };
  using clock = std::chrono::steady_clock;
  auto seconds_since = [](clock::time_point t) {
    return std::chrono::duration<double>(clock::now() - t).count();
  };

  const int status = e2e::with_page({}, [&](e2e::Driver& d) {
    // Warm-up: the first calls open what the channel keeps open for the page's life.
    d.eval("for (let i = 0; i < 200; i++) await call('plugin:app|version', {}); return 0;");
    d.pump(200);
    const Figures base = measure("after warm-up", 0, nullptr);

    auto t = clock::now();
    // Batches of 10,000 per script run, 1,000 in flight at a time.
    long right = 0, wrong = 0;
    for (long done = 0; done < calls; done += 10000) {
      const json counts =
          d.eval(R"(
        const api = window.__DESKTOP_SHELL__.core;
        const kinds = ['plugin:app|version', 'tts_stop', 'not_a_command', 'plugin:app|name'];
        const expect = [')" + std::string(fomel::identity::kVersion) +
                 R"(', null, 'Command not_a_command not allowed by ACL', ')" +
                 std::string(fomel::identity::kProductName) + R"('];
        let right = 0, wrong = 0;
        for (let done = 0; done < )" +
                 std::to_string(std::min(10000L, calls - done)) + R"(; done += 1000) {
          await Promise.all(Array.from({ length: 1000 }, (_, i) =>
            api.invoke(kinds[i % 4], {}).then((v) => v, (e) => e)
               .then((v) => { if (v === expect[i % 4]) right++; else wrong++; })));
        }
        return { right, wrong };
      )");
      right += counts.value("right", 0L);
      wrong += counts.value("wrong", 1L);
    }
    const double call_seconds = seconds_since(t);
    d.pump(200);
    const Figures after_calls =
        measure(("calls " + std::to_string(calls)).c_str(), call_seconds, &base);
    check(wrong == 0 && right >= calls, "calls with a wrong answer: " + std::to_string(wrong));

    // The stream: pieces of 3 MiB decoded (4 MiB of base64 text).
    t = clock::now();
    const long pieces = (stream_mib + 2) / 3;
    const json streamed = d.eval(R"(
      const piece = 'QUJD'.repeat(1024 * 1024);
      const pieces = )" + std::to_string(pieces) +
                                 R"(;
      const begun = await call('fomel_update_begin', { filename: 'soak.deb', total: pieces * 3 * 1024 * 1024 });
      if (!('ok' in begun)) return { begun };
      let received = 0;
      for (let i = 0; i < pieces; i++) {
        const r = await call('fomel_update_chunk', { data: piece });
        if (!('ok' in r)) return { failed: r, at: i };
        received = r.ok;
      }
      return { path: begun.ok, received };
    )");
    const double stream_seconds = seconds_since(t);
    d.pump(200);
    if (streamed.contains("path")) held_download = streamed["path"];
    const std::uint64_t expected_bytes = std::uint64_t(pieces) * 3 * 1024 * 1024;
    measure(("stream " + std::to_string(expected_bytes >> 20) + " MiB").c_str(), stream_seconds,
            &after_calls);
    std::printf("%-22s %.1f MiB/s\n", "stream rate", (expected_bytes >> 20) / stream_seconds);
    check(streamed.value("received", json()) == expected_bytes, "stream: " + streamed.dump());
    if (streamed.contains("path")) {
      const std::string path = streamed["path"];
      std::error_code ec;
      check(std::filesystem::file_size(path, ec) == expected_bytes, "update file size");
      std::filesystem::remove(path, ec);
    }

    t = clock::now();
    const json spoken = d.eval(R"(
      let failed = 0;
      for (let i = 0; i < )" + std::to_string(texts) +
                               R"(; i++) {
        const r = await call('tts_speak', { text: 'text number ' + i, lang: 'en-US', rate: 1.5 });
        if (!('ok' in r)) failed++;
      }
      return failed;
    )");
    // The stand-ins end at once; their exits are collected by the main loop.
    d.wait_until([] { return children().alive == 0 && children().zombies == 0; }, 10000);
    const Figures end =
        measure(("texts " + std::to_string(texts)).c_str(), seconds_since(t), &base);
    check(spoken == 0, "spoken texts refused: " + spoken.dump());
    const Children left = children();
    check(left.zombies == 0 && left.alive == 0, "child processes left behind");
    check(end.fds <= base.fds, "open descriptors grew");
  });
  std::filesystem::remove_all(folder);
  check(status == 0, "exit status " + std::to_string(status));
  std::printf("%s\n", failures ? "soak FAILED" : "soak passed");
  return failures ? 1 : 0;
}
