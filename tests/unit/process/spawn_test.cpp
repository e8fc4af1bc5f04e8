#include "main/process/spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "child_processes.h"
#include "main_loop.h"

namespace fomel::process {
namespace {

using fomel::testing::zombie_children;

std::string link_target(const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (n < 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

class TempDir {
 public:
  TempDir() {
    std::string templ = ::testing::TempDir() + "process-XXXXXX";
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The child compares where its fd 1 and fd 2 lead with what the test expects and exits 0 only when
// both match.
TEST(Spawn, StandardStreamsFollowOptions) {
  const std::string own_out = link_target("/proc/self/fd/1");
  const std::string own_err = link_target("/proc/self/fd/2");
  struct Case {
    Stdio out, err;
    std::string want_out, want_err;
  } cases[] = {
      {Stdio::Inherit, Stdio::Inherit, own_out, own_err},
      {Stdio::Null, Stdio::Inherit, "/dev/null", own_err},
      {Stdio::Inherit, Stdio::Null, own_out, "/dev/null"},
      {Stdio::Null, Stdio::Null, "/dev/null", "/dev/null"},
  };
  const std::string script =
      "[ \"$(readlink /proc/$$/fd/1)\" = \"$1\" ] && [ \"$(readlink /proc/$$/fd/2)\" = \"$2\" ]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_out + " / " + c.want_err);
    auto status = run_and_wait({"sh", "-c", script, "sh", c.want_out, c.want_err},
                               SpawnOptions{c.out, c.err, true});
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
}

TEST(Spawn, WaitStatusIsPassedOn) {
  auto exited = run_and_wait({"sh", "-c", "exit 7"}, {});
  ASSERT_TRUE(exited.ok()) << exited.error();
  ASSERT_TRUE(WIFEXITED(*exited));
  EXPECT_EQ(WEXITSTATUS(*exited), 7);

  auto killed = run_and_wait({"sh", "-c", "kill -TERM $$"}, {});
  ASSERT_TRUE(killed.ok()) << killed.error();
  ASSERT_TRUE(WIFSIGNALED(*killed));
  EXPECT_EQ(WTERMSIG(*killed), SIGTERM);
}

TEST(Spawn, RefusedStarts) {
  struct Case {
    std::vector<std::string> argv;
    bool search_path;
    std::string want;
  } cases[] = {
      {{"true", std::string("a\0b", 3)}, true, "nul byte found in provided data"},
      {{std::string("tr\0ue", 5)}, true, "nul byte found in provided data"},
      {{"fomel-no-such-program-xyz"}, true, "No such file or directory (os error 2)"},
      {{"/nonexistent/dir/program"}, false, "No such file or directory (os error 2)"},
      // Without the path search a bare name is taken relative to the working directory.
      {{"sh", "-c", "true"}, false, "No such file or directory (os error 2)"},
      {{"/"}, false, "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    SpawnOptions options;
    options.search_path = c.search_path;
    auto spawned = spawn(c.argv, options);
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error(), c.want);
    auto waited = run_and_wait(c.argv, options);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error(), c.want);
    auto detached = spawn_detached(c.argv, options);
    ASSERT_FALSE(detached.ok());
    EXPECT_EQ(detached.error(), c.want);
    bool answered = false;
    auto watched =
        watch_until(c.argv, options, std::chrono::steady_clock::now() + std::chrono::seconds(1),
                    [&](std::optional<int>) { answered = true; });
    ASSERT_FALSE(watched.ok());
    EXPECT_EQ(watched.error(), c.want);
    EXPECT_FALSE(answered);
  }
}

TEST(Spawn, OsErrorText) {
  EXPECT_EQ(shell::os_error(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(shell::os_error(EACCES), "Permission denied (os error 13)");
}

// Descriptors the shell holds without close-on-exec must not reach the child. The child's listing
// holds its three standard streams and the descriptor ls reads the listing through.
TEST(Spawn, NoDescriptorLeaks) {
  TempDir dir;
  int leaky_file = open("/dev/null", O_RDONLY);
  int leaky_pipe[2];
  ASSERT_GE(leaky_file, 0);
  ASSERT_EQ(pipe(leaky_pipe), 0);

  const std::string listing = dir.path() + "/fds";
  auto status = run_and_wait({"sh", "-c", "exec ls -1 /proc/self/fd > \"$1\"", "sh", listing}, {});
  close(leaky_file);
  close(leaky_pipe[0]);
  close(leaky_pipe[1]);
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_EQ(*status, 0);

  std::set<int> fds;
  std::istringstream lines(read_file(listing));
  for (std::string line; std::getline(lines, line);) fds.insert(std::stoi(line));
  EXPECT_EQ(fds, (std::set<int>{0, 1, 2, 3}));
}

bool child_alive(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  return status.good();
}

TEST(Spawn, DetachedChildrenAreReapedByTheMainLoop) {
  constexpr int kChildren = 200;
  std::vector<pid_t> pids;
  for (int i = 0; i < kChildren; ++i) {
    auto pid = spawn_detached({"true"}, SpawnOptions{Stdio::Null, Stdio::Null, true});
    ASSERT_TRUE(pid.ok()) << pid.error();
    pids.push_back(*pid);
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  struct Watch {
    std::vector<pid_t>* pids;
    GMainLoop* loop;
    int ticks = 0;
    bool all_gone = false;
  } watch{&pids, loop};
  g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        bool any = false;
        for (pid_t pid : *w->pids) any = any || child_alive(pid);
        if (!any || ++w->ticks > 1000) {
          w->all_gone = !any;
          g_main_loop_quit(w->loop);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);

  EXPECT_TRUE(watch.all_gone);
  EXPECT_EQ(zombie_children(), 0);
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return 0;
  while (dirent* entry = readdir(fds)) count += entry->d_name[0] != '.';
  closedir(fds);
  return count;
}

using fomel::testing::iterate_until;

// A child that ends before the deadline is answered with its status; one that is still running at
// the deadline is given up: it is answered with nothing then, killed, and reaped by the main loop.
// A watch dropped early kills its child and never answers. The caller's thread is never held: the
// call returns before the child ends, and the main context goes on serving other sources meanwhile.
// Either way no descriptor stays open and no zombie stays behind.
TEST(Spawn, WatchedChildAnswersFromTheMainLoop) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  enum class End { Exits, GivenUp, Dropped };
  struct Case {
    const char* what;
    std::string script;
    std::chrono::milliseconds budget;
    End end;
    int exit_code;
  } cases[] = {
      {"exits at once", "exit 3", 2000ms, End::Exits, 3},
      {"exits after a delay under the budget", "sleep 0.5; exit 4", 2000ms, End::Exits, 4},
      {"never exits", "exec sleep 600", 300ms, End::GivenUp, 0},
      {"ignores SIGTERM and never exits", "trap '' TERM; while :; do sleep 1; done", 300ms,
       End::GivenUp, 0},
      {"dropped while it runs", "exec sleep 600", 2000ms, End::Dropped, 0},
  };
  // GLib opens its own wake-up descriptors with the first child watch and keeps them; start one
  // here so that the count below sees only what the watches leave.
  ASSERT_TRUE(spawn_detached({"true"}, {}).ok());
  ASSERT_TRUE(iterate_until([] { return zombie_children() == 0; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t descriptors = open_descriptors();
    struct Seen {
      int answers = 0;
      std::optional<int> status;
      Clock::duration after{};
      int ticks = 0;  // of another source on the same main context, while the child was watched
    };
    auto seen = std::make_shared<Seen>();
    const auto started = Clock::now();
    auto watched = watch_until({"sh", "-c", c.script}, {}, started + c.budget,
                               [seen, started](std::optional<int> status) {
                                 ++seen->answers;
                                 seen->status = status;
                                 seen->after = Clock::now() - started;
                               });
    ASSERT_TRUE(watched.ok()) << watched.error();
    const pid_t pid = (*watched)->pid();
    EXPECT_EQ(seen->answers, 0) << "answered before the main loop ran";
    const guint ticker = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          ++static_cast<Seen*>(data)->ticks;
          return G_SOURCE_CONTINUE;
        },
        seen.get());

    if (c.end == End::Dropped) {
      ASSERT_TRUE(iterate_until([&] { return seen->ticks >= 5; }));
      watched->reset();
      EXPECT_TRUE(iterate_until([&] { return !child_alive(pid); }))
          << "the dropped watch left its child behind";
      // Past the budget, so that a forgotten timeout would have answered by now.
      const auto past = Clock::now() + c.budget + 100ms;
      iterate_until([&] { return Clock::now() > past; });
      EXPECT_EQ(seen->answers, 0);
    } else {
      ASSERT_TRUE(iterate_until([&] { return seen->answers > 0; }));
      if (c.end == End::Exits) {
        ASSERT_TRUE(seen->status.has_value());
        ASSERT_TRUE(WIFEXITED(*seen->status));
        EXPECT_EQ(WEXITSTATUS(*seen->status), c.exit_code);
      } else {
        EXPECT_FALSE(seen->status.has_value());
        EXPECT_GE(seen->after, c.budget);
        EXPECT_LT(seen->after, c.budget + 1500ms) << "the watch overran its deadline";
        // 10 ms ticks over a 300 ms wait: a blocked main context would show none.
        EXPECT_GE(seen->ticks, 5) << "the main context did not run while the child was watched";
      }
      watched->reset();
    }
    g_source_remove(ticker);
    EXPECT_TRUE(iterate_until([] { return zombie_children() == 0; })) << "the child was not reaped";
    EXPECT_FALSE(child_alive(pid));
    EXPECT_LE(seen->answers, 1);
    // GLib holds a descriptor for each child it watches until it has reaped it; one still held
    // for the case before may go meanwhile, so fewer than at the start is no fault.
    EXPECT_TRUE(iterate_until([&] { return open_descriptors() <= descriptors; }))
        << open_descriptors() << " descriptors open, " << descriptors << " before";
  }
  EXPECT_EQ(zombie_children(), 0);
}

}  // namespace
}  // namespace fomel::process
