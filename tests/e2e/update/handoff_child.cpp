// A shell process for the hand-off tests: the real runtime, dispatcher and generated context on
// the service page, driven on the real event loop (no nested loop, so the delayed exit ends it
// exactly as it ends the program). Page script streams a file in base64 pieces and installs it.
//
//   update_handoff_child <file name> <payload file> <installs> <make executable: 0|1>
//
// <installs> is a count of installs with an empty record, or a JSON array of the install records.
// Built with HANDOFF_SIGNED, the session trusts the keys compiled in as handoff::trusted_keys, as
// a build with FOMEL_UPDATE_PUBLIC_KEYS does.
//
// Prints one line per step on standard output:
//   streamed <json>        what begin and the chunks answered
//   answered <us> <json>   the answers of the install calls, with the monotonic time in µs
//   alive <json>           (only when every install was refused) a later call 1.5 s after
//   ended <us> <code>      the event loop returned with this exit code
// and exits with the loop's exit code. The loop is ended with 3 after a refused install and with
// 4 by a watchdog, so only the delayed exit yields 0.

#include <glib.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness.h"
#include "main/dispatcher.h"
#include "main/update/update_session.h"
#include "shell/runtime/app.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}
#ifdef HANDOFF_SIGNED
namespace handoff {
const std::vector<std::array<std::uint8_t, 32>>& trusted_keys();
}
#endif

namespace {

using nlohmann::json;

struct Scenario {
  std::string name;
  std::string payload;
  json installs = json::array({json::object()});
  bool make_executable = false;
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string stream_script(const Scenario& s) {
  json bytes = json::array();
  for (unsigned char c : s.payload) bytes.push_back(c);
  return std::string(e2e::kCallHelper) + "const bytes = Uint8Array.from(" + bytes.dump() +
         ");\nconst name = " + json(s.name).dump() + R"(;
    const out = { begin: await call('fomel_update_begin', { filename: name, total: bytes.length }),
                  chunks: [] };
    for (let at = 0; at < bytes.length; at += 100) {
      const piece = String.fromCharCode.apply(null, bytes.subarray(at, at + 100));
      out.chunks.push(await call('fomel_update_chunk', { data: btoa(piece) }));
    }
    return out;)";
}

std::string install_script(const json& records) {
  return std::string(e2e::kCallHelper) + "const out = []; for (const r of " + records.dump() +
         ") out.push(await call('fomel_update_install', r)); return out;";
}

void on_installed(shell::App& app, shell::Result<std::string> r) {
  const json answers = r ? json::parse(*r, nullptr, false) : json{{"script_error", r.error()}};
  say("answered " + std::to_string(g_get_monotonic_time()) + " " + answers.dump());
  bool started = false;
  if (answers.is_array()) {
    for (const json& a : answers) started = started || a.contains("ok");
  }
  if (started) return;  // the delayed exit is due
  g_timeout_add(
      1500,
      [](gpointer data) -> gboolean {
        auto& a = *static_cast<shell::App*>(data);
        a.call_script("main", std::string(e2e::kCallHelper) + "return await call('tts_stop', {});",
                      [&a](shell::Result<std::string> alive) {
                        say("alive " + (alive ? *alive : alive.error()));
                        a.handle().request_exit(3);
                      });
        return G_SOURCE_REMOVE;
      },
      &app);
}

void run_scenario(shell::App& app, const Scenario& s) {
  app.call_script("main", stream_script(s), [&app, &s](shell::Result<std::string> r) {
    const json streamed = r ? json::parse(*r, nullptr, false) : json{{"script_error", r.error()}};
    say("streamed " + streamed.dump());
    if (s.make_executable && streamed.contains("begin") && streamed["begin"].contains("ok")) {
      // Stands in for a system that can run the download; the shell itself never sets these bits
      // on an ".exe" or ".msi".
      ::chmod(streamed["begin"]["ok"].get<std::string>().c_str(), 0755);
    }
    app.call_script("main", install_script(s.installs), [&app](shell::Result<std::string> done) {
      on_installed(app, std::move(done));
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <name> <payload file> <installs> <0|1>\n", argv[0]);
    return 2;
  }
  Scenario scenario;
  scenario.name = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  scenario.payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (argv[3][0] == '[') {
    scenario.installs = json::parse(argv[3], nullptr, false);
  } else {
    scenario.installs = json::array();
    for (int i = std::atoi(argv[3]); i > 0; --i) scenario.installs.push_back(json::object());
  }
  scenario.make_executable = std::string(argv[4]) == "1";

  auto context = shell::build_app_context(fomel::generated::app_context_source);
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 2;
  }

  shell::App app;
  bool started = false;
  app.set_command_handler(&fomel::dispatch);
  app.set_load_observer([&](std::string_view, std::string_view) {
    if (started) return;
    started = true;
    run_scenario(app, scenario);
  });
  app.set_setup([](shell::App& a) -> shell::Result<void> {
#ifdef HANDOFF_SIGNED
    a.manage(std::make_shared<fomel::update::UpdateSession>(handoff::trusted_keys()));
#else
    a.manage(std::make_shared<fomel::update::UpdateSession>());
#endif
    shell::WindowOptions w;
    w.label = "main";
    w.title = "hand-off";
    w.address = e2e::kServicePage;
    w.html = "<!doctype html><html><body></body></html>";
    if (auto r = a.create_window(w); !r) return r;
    g_timeout_add(
        20000,
        [](gpointer data) -> gboolean {
          static_cast<shell::App*>(data)->handle().request_exit(4);
          return G_SOURCE_REMOVE;
        },
        &a);
    return {};
  });
  const shell::RunOutcome outcome = app.run(std::move(context).value());
  say("ended " + std::to_string(g_get_monotonic_time()) + " " + std::to_string(outcome.exit_code));
  if (outcome.failed_stage) std::fprintf(stderr, "start failed: %s\n", outcome.error.c_str());
  return outcome.exit_code;
}
