// The shell's side of the channel benchmark: the runtime, the product's dispatcher and the
// generated context, in the window "main" on the service's https address (a document given by
// the program, so no network is needed). Round trips and the flood call
// `plugin:app|version` through the page API; the stream goes through `fomel_update_begin` and
// `fomel_update_chunk` into a file in a temporary folder, with the page listening to the progress
// events as the panel does. The file is compared with what was sent at the end.
//
//   channel_shell [round trips] [warm-up] [pieces] [flood]

#include <glib.h>
#include <webkit2/webkit2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "main/dispatcher.h"
#include "main/update/update_session.h"
#include "shell/runtime/app.h"
#include "workload.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kPrelude = R"(
  const api = window.__DESKTOP_SHELL__;
  let received = 0, listening = null, waiting = null;
  api.event.listen('fomel://update-progress', (e) => {
    received = e.payload.received;
    if (waiting && received >= waiting.total) waiting.resolve();
  });
  window.__side = {
    version: () => api.core.invoke('plugin:app|version', {}),
    begin: (total) => api.core.invoke('fomel_update_begin', { filename: 'bench.AppImage', total }),
    chunk: (data) => api.core.invoke('fomel_update_chunk', { data }),
    settled: (total) => received >= total ? Promise.resolve()
                                          : new Promise((resolve) => { waiting = { total, resolve }; }),
  };
  await new Promise((r) => setTimeout(r, 50));
)";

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

// The stream's file holds the last stream's pieces: the same piece `pieces` times.
bool file_matches(const fs::path& file, const json& piece_b64, int pieces) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size != static_cast<std::uintmax_t>(pieces) << 20) return false;
  gsize length = 0;
  guchar* piece = g_base64_decode(piece_b64.get<std::string>().c_str(), &length);
  std::unique_ptr<guchar, decltype(&g_free)> own(piece, g_free);
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f || length != 1u << 20) {
    if (f) std::fclose(f);
    return false;
  }
  std::vector<guchar> buffer(length);
  bool same = true;
  for (int i = 0; same && i < pieces; ++i) {
    same = std::fread(buffer.data(), 1, length, f) == length &&
           std::equal(buffer.begin(), buffer.end(), piece);
  }
  std::fclose(f);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Params params = bench::parse_params(argc, argv);
  char pattern[] = "/tmp/bench-channel-XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const fs::path root = pattern;
  ::setenv("TMPDIR", root.c_str(), 1);

  auto context = shell::build_app_context(fomel::generated::app_context_source);
  if (!context) return 2;
  shell::App app;
  int status = 1;
  bool started = false;
  std::function<void()> work = [&] {
    const std::string version(app.context().identity.version);
    json result = bench::run_workloads([&](const std::string& body) { return eval(app, body); },
                                       {kPrelude, version, WEBKIT_TYPE_WEB_VIEW, "user-message-received"}, params);
    if (!result.contains("error")) {
      if (result["bulk_last"] != json(static_cast<std::uint64_t>(params.pieces) << 20)) {
        result = {{"error", "the last piece answered " + result["bulk_last"].dump()}};
      } else if (!file_matches(root / "fomel-update" / "bench.AppImage",
                               eval(app, "return window.piece;"), params.pieces)) {
        result = {{"error", "the file differs from the pieces sent"}};
      }
    }
    bench::print_result(result);
    status = result.contains("error") ? 1 : 0;
    app.handle().request_exit(0);
  };
  app.set_command_handler(&fomel::dispatch);
  app.set_load_observer([&](std::string_view, std::string_view) {
    if (started) return;
    started = true;
    g_idle_add(
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        &work);
  });
  app.set_setup([](shell::App& a) -> shell::Result<void> {
    bench::start_watchdog(120);
    a.manage(std::make_shared<fomel::update::UpdateSession>());
    shell::WindowOptions w;
    w.label = "main";
    w.title = "bench";
    w.width = 1280;
    w.height = 800;
    w.address = "https://app.fomel.io/app/wealth?standalone=1";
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
