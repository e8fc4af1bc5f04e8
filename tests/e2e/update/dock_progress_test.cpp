// The update stream's progress on the desktop's dock, watched where a dock watches it: a private
// session bus that each test starts itself, and a subscriber to the signal Update of
// com.canonical.Unity.LauncherEntry, as Ubuntu's dock, Dash to Dock, Plasma and Plank subscribe.
// The page streams through the real shell in a real web view; the test reads what the dock would
// have drawn: how often, which share, and when the bar went.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fomel/identity.h"
#include "harness.h"
#include "route_server.h"
#include "shell/runtime/gobject_ptr.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One Update signal as the dock received it.
struct Seen {
  gint64 at_us;
  std::string path, app_uri;
  double progress = -1;
  bool visible = false;
  bool has_progress = false, has_visible = false;
};

void on_update(GDBusConnection*, const char*, const char* path, const char*, const char*,
               GVariant* body, gpointer data) {
  Seen seen{g_get_monotonic_time(), path, {}};
  const char* uri = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(body, "(&s@a{sv})", &uri, &properties);
  const shell::GVariantPtr owned(properties);
  seen.app_uri = uri;
  seen.has_progress = g_variant_lookup(properties, "progress", "d", &seen.progress);
  gboolean visible = FALSE;
  seen.has_visible = g_variant_lookup(properties, "progress-visible", "b", &visible);
  seen.visible = visible;
  static_cast<std::vector<Seen>*>(data)->push_back(seen);
}

// A session bus of the test's own, the shell's through DBUS_SESSION_BUS_ADDRESS, and a dock on it.
class Dock : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "dock-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    address_ = "unix:path=" + (root_ / "bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(start_bus());
  }
  void TearDown() override {
    stop_bus();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A bus daemon on the test's address, and the dock on it.
  void start_bus() {
    const std::string command =
        "dbus-daemon --session --fork --nopidfile --print-pid=1 --address='" + address_ + "'";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    if (std::fscanf(out, "%d", &bus_pid_) != 1) bus_pid_ = -1;
    ::pclose(out);
    ASSERT_GT(bus_pid_, 0) << "dbus-daemon did not start";

    GError* error = nullptr;
    dock_.reset(g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    const shell::GErrorPtr failed(error);
    ASSERT_TRUE(dock_) << (failed ? failed->message : "");
    // The test kills the bus on purpose; the test process must outlive it.
    g_dbus_connection_set_exit_on_close(dock_.get(), FALSE);
    subscription_ = g_dbus_connection_signal_subscribe(
        dock_.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_update, &seen_, nullptr);
    // A round trip after the subscription: the bus has its match rule before the shell sends.
    const shell::GVariantPtr id(g_dbus_connection_call_sync(
        dock_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    ASSERT_TRUE(id);
  }

  void stop_bus() {
    if (dock_) g_dbus_connection_signal_unsubscribe(dock_.get(), subscription_);
    dock_.reset();
    if (bus_pid_ <= 0) return;
    ::kill(bus_pid_, SIGTERM);
    for (int i = 0; i < 200 && ::kill(bus_pid_, 0) == 0; ++i) g_usleep(10000);
    bus_pid_ = -1;
  }

  // Lets the dock's connection deliver what arrived, for at most `ms`, until `done` holds.
  bool wait_for(const std::function<bool()>& done, int ms) {
    const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (!done()) {
      if (g_get_monotonic_time() > end) return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return true;
  }

  fs::path root_;
  std::string address_;
  int bus_pid_ = -1;
  shell::GObjectPtr<GDBusConnection> dock_;
  guint subscription_ = 0;
  std::vector<Seen> seen_;
};

// Begins `name` with `total` (null: none), then streams `pieces` pieces of `size` bytes,
// `pause_ms` apart. Returns the begin's and the pieces' answers.
std::string stream_script(const std::string& name, const json& total, int pieces, int size,
                          int pause_ms) {
  return R"(
    const piece = btoa('x'.repeat()" +
         std::to_string(size) + R"());
    const begin = await call('fomel_update_begin', { filename: ')" +
         name + R"(', total: )" + total.dump() + R"( });
    const answers = [];
    for (let i = 0; i < )" +
         std::to_string(pieces) + R"(; i++) {
      answers.push((await call('fomel_update_chunk', { data: piece })).ok);
      await new Promise((r) => setTimeout(r, )" +
         std::to_string(pause_ms) + R"());
    }
    return { begin, answers };
  )";
}

json expected_answers(int pieces, int size) {
  json answers = json::array();
  for (int i = 1; i <= pieces; ++i) answers.push_back(i * size);
  return answers;
}

const std::string kAppUri =
    std::string("application://") + fomel::identity::kIdentifier + ".desktop";
// The application's own object path, its identifier with slashes for dots.
const std::string kObjectPath = [] {
  std::string path = std::string("/") + fomel::identity::kIdentifier;
  for (char& c : path) c = c == '.' ? '/' : c;
  return path;
}();

TEST_F(Dock, AStreamIsOnTheDockAtMostFourTimesASecondAndGoesWhenComplete) {
  constexpr int kPieces = 40, kSize = 3000, kPauseMs = 50;
  gint64 started = 0, finished = 0;
  e2e::with_page({}, [&](e2e::Driver& d) {
    started = g_get_monotonic_time();
    const json result =
        d.eval(stream_script("dock.deb", kPieces * kSize, kPieces, kSize, kPauseMs));
    finished = g_get_monotonic_time();
    EXPECT_EQ(result["answers"], expected_answers(kPieces, kSize)) << result.dump();
    // The bar's hide follows the last piece after at most the interval.
    EXPECT_TRUE(wait_for([&] { return !seen_.empty() && !seen_.back().visible; }, 2000));
  });
  const double seconds = double(finished - started) / 1e6;
  std::printf("[ figures  ] %d pieces in %.2f s: %zu signals\n", kPieces, seconds, seen_.size());
  ASSERT_GE(seen_.size(), 3u) << "the dock saw too little of a stream of " << seconds << " s";

  for (const Seen& s : seen_) {
    EXPECT_EQ(s.app_uri, kAppUri);
    EXPECT_EQ(s.path, kObjectPath);
    EXPECT_TRUE(s.has_progress && s.has_visible);
  }
  // The bar from the first pieces on (the bus connection is made when the first one comes), then
  // the share only grows, short of complete.
  EXPECT_TRUE(seen_.front().visible);
  EXPECT_LE(seen_.front().progress, 0.25);
  for (std::size_t i = 0; i + 1 < seen_.size(); ++i) {
    EXPECT_TRUE(seen_[i].visible) << "signal " << i;
    EXPECT_GT(seen_[i].progress, 0.0);
    EXPECT_LT(seen_[i].progress, 1.0);
    if (i > 0) {
      EXPECT_GT(seen_[i].progress, seen_[i - 1].progress) << "signal " << i;
    }
  }
  // Near the end before it went: no signal was held back longer than the interval.
  EXPECT_GT(seen_[seen_.size() - 2].progress, 0.7);
  EXPECT_FALSE(seen_.back().visible);
  EXPECT_LT(seen_.back().at_us - finished, 1000000) << "the hide came late";

  // At most one every 250 ms: the count over the stream, and no two close together (the bus
  // may deliver one a little late and the next on time).
  EXPECT_LE(double(seen_.size()), seconds * 4 + 2);
  for (std::size_t i = 1; i < seen_.size(); ++i) {
    EXPECT_GE(seen_[i].at_us - seen_[i - 1].at_us, 150000) << "signals " << i - 1 << " and " << i;
  }
}

TEST_F(Dock, ANewBeginABadPieceAndTheApplicationsEndEachTakeTheBarOff) {
  struct Case {
    const char* name;
    std::string after_stream;  // page script that ends the stream as the case says
  } cases[] = {
      {"a new begin", "await call('fomel_update_begin', { filename: 'next.deb', total: 100 });"},
      {"a bad piece", "await call('fomel_update_chunk', { data: 'aGVsbG8*' });"},
  };
  e2e::with_page({}, [&](e2e::Driver& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      seen_.clear();
      d.eval(stream_script("first.deb", 1000, 3, 100, 0));
      ASSERT_TRUE(wait_for([&] { return !seen_.empty() && seen_.back().visible; }, 2000));
      d.eval(c.after_stream);
      EXPECT_TRUE(wait_for([&] { return !seen_.back().visible; }, 2000)) << "the bar stayed";
      // Nothing shows it again meanwhile.
      d.pump(400);
      EXPECT_FALSE(seen_.back().visible);
    }
    // A stream without a total has no share to show.
    seen_.clear();
    d.eval(stream_script("no-total.deb", nullptr, 3, 100, 0));
    d.pump(400);
    EXPECT_TRUE(seen_.empty()) << seen_.size() << " signals";
    // The application ends in the middle of a stream.
    seen_.clear();
    d.eval(stream_script("last.deb", 1000, 3, 100, 0));
    ASSERT_TRUE(wait_for([&] { return !seen_.empty() && seen_.back().visible; }, 2000));
  });
  EXPECT_TRUE(wait_for([&] { return !seen_.back().visible; }, 2000))
      << "the bar stayed after the application's end";
}

TEST_F(Dock, LosingTheBusInTheMiddleOfAStreamLeavesTheShellStreamingAndABusBackGetsTheBar) {
  constexpr int kSize = 1000;
  const int code = e2e::with_page({}, [&](e2e::Driver& d) {
    d.eval(stream_script("lost.deb", 10 * kSize, 3, kSize, 0));
    ASSERT_TRUE(wait_for([&] { return !seen_.empty() && seen_.back().visible; }, 2000));
    stop_bus();
    // Time for the shell to notice the closed connection, which by default ends a process.
    d.pump(1500);
    const json result = d.eval(R"(
      const answers = [];
      for (let i = 0; i < 5; i++)
        answers.push((await call('fomel_update_chunk', { data: btoa('y'.repeat(1000)) })).ok);
      return answers;
    )");
    EXPECT_EQ(result, json({4000, 5000, 6000, 7000, 8000}));

    // The session's bus comes back at its address: the next stream is on the dock again.
    seen_.clear();
    ASSERT_NO_FATAL_FAILURE(start_bus());
    const json again = d.eval(stream_script("again.deb", 10 * kSize, 3, kSize, 0));
    EXPECT_EQ(again["answers"], expected_answers(3, kSize)) << again.dump();
    EXPECT_TRUE(wait_for([&] { return !seen_.empty() && seen_.back().visible; }, 2000))
        << "no bar on the bus that came back";
  });
  EXPECT_EQ(code, 0);
}

TEST_F(Dock, WithoutASessionBusTheStreamGoesOnAndNothingIsSent) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  const int code = e2e::with_page({}, [&](e2e::Driver& d) {
    const json result = d.eval(stream_script("alone.deb", 2000, 4, 500, 20));
    EXPECT_EQ(result["answers"], expected_answers(4, 500)) << result.dump();
    d.pump(500);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(seen_.empty());
}

}  // namespace

namespace {

// A download of known size is on the dock while it runs, its share growing, and the bar goes
// when it ends; the file arrives whole.
TEST_F(Dock, ADownloadIsOnTheDockWhileItRunsAndGoesWhenItEnds) {
  const std::string body(600000, 'x');
  e2e::RouteServer server({{"/report-slow.bin",
                            e2e::RouteServer::answer(
                                "Content-Type: application/octet-stream\r\nContent-Disposition: "
                                "attachment; filename=report.bin\r\n",
                                body)}});
  ASSERT_TRUE(server.listening());
  const fs::path downloads = root_ / "home";
  fs::create_directories(downloads);
  ::setenv("HOME", downloads.c_str(), 1);
  e2e::with_page({}, [&](e2e::Driver& d) {
    d.eval("location.href = " + json(server.origin() + "/report-slow.bin").dump() +
           "; return null;");
    EXPECT_TRUE(wait_for([&] { return fs::exists(downloads / "report.bin"); }, 20000))
        << "the download did not finish";
    EXPECT_TRUE(wait_for([&] { return !seen_.empty() && !seen_.back().visible; }, 2000))
        << "the bar stayed";
  });
  ASSERT_GE(seen_.size(), 3u) << "the dock saw too little of a three-second download";
  EXPECT_TRUE(seen_.front().visible);
  double last = 0;
  for (std::size_t i = 0; i + 1 < seen_.size(); ++i) {
    EXPECT_TRUE(seen_[i].visible) << i;
    EXPECT_GE(seen_[i].progress, last) << i;
    last = seen_[i].progress;
  }
  EXPECT_GT(last, 0.3) << "the share did not grow";
  EXPECT_FALSE(seen_.back().visible);
  EXPECT_EQ(fs::file_size(downloads / "report.bin"), body.size());
}

}  // namespace
