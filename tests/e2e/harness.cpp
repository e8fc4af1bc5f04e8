#include "harness.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "main/dispatcher.h"
#include "main/speech/tts.h"
#include "main/update/update_session.h"

namespace fomel::generated {
extern const shell::AppContextSource app_context_source;
}

namespace e2e {

const char* const kCallHelper = R"(
  const call = async (cmd, args) => {
    try { return { ok: await window.__DESKTOP_SHELL__.core.invoke(cmd, args) }; }
    catch (e) { return { err: e, type: typeof e }; }
  };
)";

namespace {

// Tests run side by side under the product's identifier: each test process keeps its website
// data, settings and temporary files in folders of its own, so no two share the engine's stores and
// none touches the user's. Set before GLib reads (and keeps) them; a test that chose its own
// folders keeps them. The cache is one for all: the engine's helpers may still write to it after a
// test ended.
struct PrivateFolders {
  std::filesystem::path root;
  PrivateFolders() {
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    std::string pattern =
        ((ec ? std::filesystem::path("/tmp") : tmp) / "fomel-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    root = pattern;
    // The update folder too: not the machine's shared one.
    std::filesystem::create_directory(root / "tmp", ec);
    setenv("TMPDIR", (root / "tmp").c_str(), 0);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 0);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 0);
    std::filesystem::path cache =
        root.parent_path() / ("fomel-e2e-cache-" + std::to_string(getuid()));
    ::mkdir(cache.c_str(), 0700);
    struct stat st {};
    if (::lstat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
      cache = root / "cache";  // taken by someone else: one of this process's own
    setenv("XDG_CACHE_HOME", cache.c_str(), 0);
  }
  ~PrivateFolders() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};
const PrivateFolders private_folders;

std::shared_ptr<const shell::AppContext> context() {
  static std::shared_ptr<const shell::AppContext> built = [] {
    auto c = shell::build_app_context(fomel::generated::app_context_source);
    if (!c) ADD_FAILURE() << c.error();
    return c ? std::move(c).value() : nullptr;
  }();
  return built;
}

}  // namespace

nlohmann::json Driver::eval(const std::string& body) {
  bool done = false;
  nlohmann::json value;
  const std::string wrapped = std::string(kCallHelper) + "try {\n" + body +
                              "\n} catch (e) { return { thrown: String(e && e.message || e) }; }";
  app_.call_script("main", wrapped, [&](shell::Result<std::string> r) {
    done = true;
    if (!r) {
      value = {{"script_error", r.error()}};
      return;
    }
    value = nlohmann::json::parse(*r, nullptr, false);
  });
  // A deadline for a hang, not a measure: a busy machine may take long over a flood.
  EXPECT_TRUE(wait_until([&] { return done; }, 60000)) << "script did not settle: " << body;
  return value;
}

void Driver::pump(int ms) {
  const gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

bool Driver::wait_until(const std::function<bool()>& pred, int timeout_ms) {
  const gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  while (!pred()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!pred()) g_usleep(500);
  }
  return true;
}

int with_page(const Page& page, const std::function<void(Driver&)>& body) {
  shell::App app;
  Driver driver(app);
  app.set_command_handler(page.handler ? page.handler : &fomel::dispatch);
  // Tests run side by side with the product's identifier: none may take another's place.
  app.set_single_instance(page.single_instance);
  if (page.first_commit_deadline_ms > 0)
    app.set_first_commit_deadline(std::chrono::milliseconds(page.first_commit_deadline_ms));
  app.set_load_observer([&](std::string_view, std::string_view) { ++driver.loads; });
  app.set_setup([&](shell::App& a) -> shell::Result<void> {
    a.manage(std::make_shared<fomel::update::UpdateSession>());
    a.manage(std::make_shared<fomel::speech::SpeechQueue>());
    shell::WindowOptions w;
    w.label = "main";
    w.title = "e2e";
    w.width = 800;
    w.height = 600;
    w.address = page.address;
    w.embedded = page.embedded;
    w.init_scripts = page.init_scripts;
    if (!page.embedded && !page.load_address) w.html = page.html;
    if (auto r = a.create_window(w); !r) return r;
    struct Job {
      Driver* driver;
      const std::function<void(Driver&)>* body;
      bool wait_for_load;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          Driver& d = *job->driver;
          if (job->wait_for_load) {
            EXPECT_TRUE(d.wait_until([&] { return d.loads > 0; }, 20000)) << "page did not load";
          }
          (*job->body)(d);
          d.app().handle().request_exit(0);
          return G_SOURCE_REMOVE;
        },
        new Job{&driver, &body, page.wait_for_load},
        [](gpointer data) { delete static_cast<Job*>(data); });
    return {};
  });
  const shell::RunOutcome outcome = app.run(context());
  EXPECT_FALSE(outcome.failed_stage.has_value()) << outcome.error;
  return outcome.exit_code;
}

}  // namespace e2e
