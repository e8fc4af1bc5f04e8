// Streaming an installer from page script in the real web view: 1 MiB pieces, base64-encoded by
// the page, sent with fomel_update_chunk to disk, against the same calls to a command that
// receives the same argument and ignores it. Both run in one web view in the same run,
// alternating, and the ratio of their throughputs is printed.
//
//   bench_update_stream [MiB per run, default 64] [rounds, default 5]
//   bench_update_stream --rss [MiB, default 256] [command, default fomel_update_chunk]
//
// --rss streams once in a fresh process and prints how far the shell's peak resident size rose
// above its resident size just before the download; with bench_ignore_chunk as the command it
// shows what the transport alone costs. It also prints where the growth lives at the highest
// resident size it sampled (every 2 ms, on a thread): private anonymous memory (the allocators),
// shared memory (WebKit's message buffers and the display's), and pages of mapped files (the
// code of the libraries that ran).
//
// The baseline command, "bench_ignore_chunk", exists only here: the benchmark's context is the
// generated one with that one key added under the grants of fomel_update_chunk, and the
// benchmark's command handler answers it with 0 before handing everything else to the product's
// dispatcher. The page listens to the progress events in both runs, as the panel does.

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "main/dispatcher.h"
#include "main/update/update_session.h"
#include "shell/runtime/app.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace {

using bench::median;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kIgnore = "bench_ignore_chunk";
constexpr const char* kPage = "https://app.fomel.io/app/wealth?standalone=1";

bool bench_dispatch(shell::CommandCall& call) {
  if (call.command == kIgnore) {
    call.responder.resolve("0");
    return true;
  }
  return fomel::dispatch(call);
}

// The generated context source with the baseline key added. The tables live as long as the run.
shell::AppContextSource bench_context_source(std::vector<shell::policy::KeySource>& allowed) {
  const shell::AppContextSource& generated = fomel::generated::app_context_source;
  allowed.assign(generated.allowed.begin(), generated.allowed.end());
  const auto chunk = std::find_if(allowed.begin(), allowed.end(),
                                  [](const auto& k) { return k.key == "fomel_update_chunk"; });
  if (chunk == allowed.end()) {
    std::fprintf(stderr, "the generated policy has no fomel_update_chunk\n");
    std::exit(2);
  }
  allowed.push_back({kIgnore, chunk->grants});
  shell::AppContextSource source = generated;
  source.allowed = allowed;
  return source;
}

// Runs page script and waits for it on a nested loop iteration.
json eval(shell::App& app, const std::string& body) {
  bool done = false;
  json value;
  app.call_script("main", body, [&](shell::Result<std::string> r) {
    done = true;
    value = r ? json::parse(*r, nullptr, false) : json{{"script_error", r.error()}};
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  return value;
}

// Listens to the progress events (after bench::kRandomPieceScript has made the piece).
constexpr const char* kPrepare = R"(
  window.progress = 0;
  await window.__DESKTOP_SHELL__.event.listen('fomel://update-progress', (e) => {
    window.progress = e.payload.received;
  });
  return window.piece.length;
)";

// Milliseconds for `count` pieces sent to `command` (after a begin when writing to disk).
std::string stream_script(const std::string& command, int count) {
  return "const cmd = " + json(command).dump() + ", count = " + std::to_string(count) + R"(;
    const invoke = window.__DESKTOP_SHELL__.core.invoke;
    const t0 = performance.now();
    if (cmd === 'fomel_update_chunk')
      await invoke('fomel_update_begin', { filename: 'bench.AppImage', total: count * (1 << 20) });
    let last = 0;
    for (let i = 0; i < count; i++) last = await invoke(cmd, { data: window.piece });
    const ms = performance.now() - t0;
    return { ms, last };
  )";
}

struct Status {
  long rss_kib = 0, hwm_kib = 0;
};

Status read_status() {
  Status s;
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rss_kib = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) s.hwm_kib = std::atol(line.c_str() + 6);
  }
  return s;
}

int throughput(shell::App& app, int mib, int rounds) {
  std::vector<double> disk, ignore, ratios;
  // One uncounted round each, so that neither side pays for first-time compilation and growth.
  eval(app, stream_script(kIgnore, 8));
  eval(app, stream_script("fomel_update_chunk", 8));
  for (int r = 0; r < rounds; ++r) {
    const json base = eval(app, stream_script(kIgnore, mib));
    const json real = eval(app, stream_script("fomel_update_chunk", mib));
    if (!base.contains("ms") || !real.contains("ms") ||
        real["last"] != json(std::uint64_t(mib) << 20)) {
      std::fprintf(stderr, "a run failed: %s %s\n", base.dump().c_str(), real.dump().c_str());
      return 1;
    }
    const double b = mib / (base["ms"].get<double>() / 1000.0);
    const double d = mib / (real["ms"].get<double>() / 1000.0);
    ignore.push_back(b);
    disk.push_back(d);
    ratios.push_back(d / b);
    std::printf("round %d: ignored %7.1f MiB/s, to disk %7.1f MiB/s, ratio %.2f\n", r + 1, b, d,
                d / b);
  }
  std::printf(
      "%d MiB in 1 MiB pieces, median of %d rounds: ignored %.1f MiB/s, to disk %.1f MiB/s\n", mib,
      rounds, median(ignore), median(disk));
  std::printf("ratio to disk / ignored: %.2f (median of per-round ratios %.2f)\n",
              median(disk) / median(ignore), median(ratios));
  return 0;
}

// Resident KiB of every mapping, by address range, with the kind of memory it is.
struct Mapping {
  std::string kind;
  long rss_kib = 0;
};
using Mappings = std::map<std::string, Mapping>;

std::string mapping_kind(const std::string& line) {
  // "start-end perms offset dev inode [path]"
  std::size_t field = 0, at = 0;
  while (field < 5 && at != std::string::npos) {
    at = line.find_first_not_of(' ', line.find(' ', at));
    ++field;
  }
  const std::string path = at == std::string::npos ? "" : line.substr(at);
  if (path.empty() || path[0] == '[') return path == "[stack]" ? "stack" : "private anonymous";
  if (path.find("memfd:") != std::string::npos || path.rfind("/SYSV", 0) == 0 ||
      path.rfind("/dev/shm", 0) == 0) {
    return "shared memory";
  }
  return "mapped files";
}

Mappings read_mappings() {
  Mappings out;
  std::ifstream in("/proc/self/smaps");
  std::string range;
  for (std::string line; std::getline(in, line);) {
    const std::size_t dash = line.find('-'), space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      range = line.substr(0, space);
      out[range].kind = mapping_kind(line);
    } else if (line.rfind("Rss:", 0) == 0 && !range.empty()) {
      out[range].rss_kib = std::atol(line.c_str() + 4);
    }
  }
  return out;
}

// Samples the resident size and keeps the mappings of the highest sample.
class PeakSampler {
 public:
  PeakSampler() : thread_([this] { run(); }) {}
  ~PeakSampler() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const Mappings& at_peak() const { return peak_; }

 private:
  void run() {
    long highest = 0;
    while (!stop_) {
      const long rss = read_status().rss_kib;
      if (rss > highest) {
        highest = rss;
        peak_ = read_mappings();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::atomic<bool> stop_{false};
  Mappings peak_;
  std::thread thread_;
};

void print_growth_by_kind(const Mappings& before, const Mappings& peak) {
  std::map<std::string, long> growth;
  for (const auto& [range, m] : peak) {
    const auto old = before.find(range);
    growth[m.kind] += m.rss_kib - (old == before.end() ? 0 : old->second.rss_kib);
  }
  for (const auto& [range, m] : before) {
    if (!peak.count(range)) growth[m.kind] -= m.rss_kib;
  }
  std::printf("growth at the highest sample, by kind:");
  for (const auto& [kind, kib] : growth) std::printf("  %s %+ld KiB", kind.c_str(), kib);
  std::printf("\n");
}

// Lets the web view's first frames reach the window, so that their display buffers, which the
// shell maps once shortly after the load, do not fall into the download.
constexpr const char* kSettle = R"(
  await new Promise((r) => setTimeout(r, 1000));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return 1;
)";

int peak_rss(shell::App& app, int mib, const std::string& command) {
  eval(app, kSettle);
  const Status before = read_status();
  const Mappings mappings_before = read_mappings();
  // Starts the peak afresh at the present resident size, so the page's set-up does not count.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const Status cleared = read_status();
  PeakSampler sampler;
  const json run = eval(app, stream_script(command, mib));
  sampler.stop();
  const Status after = read_status();
  if (!run.contains("ms")) {
    std::fprintf(stderr, "the run failed: %s\n", run.dump().c_str());
    return 1;
  }
  const long growth = after.hwm_kib - cleared.rss_kib;
  std::printf("streamed %d MiB to %s in %.0f ms\n", mib, command.c_str(), run["ms"].get<double>());
  std::printf("resident before %ld KiB (peak so far %ld KiB, reset to %ld KiB)\n", before.rss_kib,
              before.hwm_kib, cleared.hwm_kib);
  std::printf("peak during the download %ld KiB: %+ld KiB, %.2f decoded pieces of 1 MiB\n",
              after.hwm_kib, growth, growth / 1024.0);
  print_growth_by_kind(mappings_before, sampler.at_peak());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool rss = argc > 1 && std::string(argv[1]) == "--rss";
  const int first = rss ? 2 : 1;
  const int mib = argc > first ? std::atoi(argv[first]) : (rss ? 256 : 64);
  const int rounds = !rss && argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string rss_command = rss && argc > 3 ? argv[3] : "fomel_update_chunk";

  char pattern[] = "/tmp/bench-update-XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const fs::path root = pattern;
  ::setenv("TMPDIR", root.c_str(), 1);

  std::vector<shell::policy::KeySource> allowed;
  auto context = shell::build_app_context(bench_context_source(allowed));
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 2;
  }

  int status = 1;
  shell::App app;
  bool loaded = false;
  app.set_command_handler(&bench_dispatch);
  app.set_load_observer([&](std::string_view, std::string_view) {
    if (loaded) return;
    loaded = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>([&] {
          const json prepared = eval(app, std::string(bench::kRandomPieceScript) + kPrepare);
          if (!prepared.is_number()) {
            std::fprintf(stderr, "page set-up failed: %s\n", prepared.dump().c_str());
          } else {
            status = rss ? peak_rss(app, mib, rss_command) : throughput(app, mib, rounds);
          }
          app.handle().request_exit(0);
        }),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  });
  app.set_setup([](shell::App& a) -> shell::Result<void> {
    a.manage(std::make_shared<fomel::update::UpdateSession>());
    shell::WindowOptions w;
    w.label = "main";
    w.title = "bench";
    w.address = kPage;
    w.html = "<!doctype html><html><body></body></html>";
    return a.create_window(w);
  });
  const shell::RunOutcome outcome = app.run(std::move(context).value());
  std::error_code ignored;
  fs::remove_all(root, ignored);
  if (outcome.failed_stage) {
    std::fprintf(stderr, "start failed: %s\n", outcome.error.c_str());
    return 2;
  }
  return status;
}
