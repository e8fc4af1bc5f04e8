// The processes and files around the shell, each fault provoked for real on a home folder of the
// test's own. At start: a sandbox helper that is there but fails (a stand-in bound over it in a
// private mount namespace, as the engine finds its helpers by absolute path), data and cache
// folders that are files; the shell shows its window with the notice and ends with status 0 on
// close. In the middle of a download: the network process killed, the session bus killed, TERM to
// the shell alone or with its processes, and a run killed outright; the window says what happened
// where the shell lives, and no temporary stays.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <spawn.h>

#include <fstream>
#include <random>
#include <string>

#include "harness.h"
#include "profile.h"
#include "route_server.h"
#include "shell/runtime/process_end_watch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::current_notice;
using e2e::files_in;
using e2e::navigate;
using e2e::page_window;
using e2e::Profile;
using e2e::read_file;
using e2e::write_file;
using nlohmann::json;

// Binds `standin` over `path` for this process alone.
::testing::AssertionResult bind_over(const std::string& standin, const std::string& path) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(standin.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return ::testing::AssertionFailure() << "cannot bind over " << path << ": " << strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

// What stands in the data folder's way: nothing, a read-only mount, a full disk.
enum class DataMount { None, ReadOnly, Full };

// Mounts `kind` over `folder` (made 0700 first) for this process alone.
::testing::AssertionResult mount_over(const fs::path& folder, DataMount kind) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0700));
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
    return ::testing::AssertionFailure() << "no mount namespace: " << strerror(errno);
  if (kind == DataMount::ReadOnly) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return ::testing::AssertionFailure() << "cannot mount read-only: " << strerror(errno);
  } else {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
      return ::testing::AssertionFailure() << "cannot mount tmpfs: " << strerror(errno);
    // Filled to the last byte.
    std::ofstream fill(folder / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'f');
    for (int i = 0; i < 64 && fill.write(block.data(), block.size()); ++i) fill.flush();
  }
  return ::testing::AssertionSuccess();
}

struct StartCase {
  const char* name;
  const char* standin_over;  // a helper replaced by a program that says why and exits 1
  const char* file_at;       // under the home folder: a file where a folder should be
  DataMount mount;
  // What the notice says, line by line ("~" is the home folder).
  std::vector<std::string> lines;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

const std::string kSandboxOff = "Web pages run without their protective sandbox: ";
const std::string kNotKept = "Website data is kept in memory only and goes when the program ends: ";
const std::string kUnsaved =
    "Website data cannot be saved, so what pages store now goes when the program ends: ";
const std::string kData = std::string("~/.local/share/") + fomel::identity::kIdentifier;

class StartUp : public e2e::Profile, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, AWindowWithTheReasonAndStatusZeroOnClose) {
  const StartCase& c = GetParam();
  if (c.standin_over) {
    write_file(root_ / "refuse", "#!/bin/sh\necho stand-in refuses >&2\nexit 1\n", 0755);
    ASSERT_TRUE(bind_over((root_ / "refuse").string(), c.standin_over));
  }
  if (c.file_at) write_file(home_ / c.file_at, "not a folder");
  if (c.mount != DataMount::None) {
    ASSERT_TRUE(mount_over(data(), c.mount));
  }
  std::string expected;
  for (std::string line : c.lines) {
    for (auto at = line.find('~'); at != std::string::npos; at = line.find('~'))
      line.replace(at, 1, home_.string());
    expected += (expected.empty() ? "" : "\n") + line;
  }
  bool closed = false;
  const int status = e2e::with_page({}, [&](e2e::Driver& d) {
    // The page runs, and keeps what it stores for as long as the program runs.
    EXPECT_EQ(d.eval("localStorage.setItem('k', 'v'); return localStorage.getItem('k');"), "v");
    ASSERT_TRUE(d.wait_until([] { return current_notice().bar != nullptr; })) << "no notice";
    EXPECT_EQ(current_notice().text, expected);
    gtk_window_close(GTK_WINDOW(page_window()));
    closed = d.wait_until([] { return page_window() == nullptr; }, 10000);
  });
  EXPECT_TRUE(closed) << "the window stayed";
  EXPECT_EQ(status, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, StartUp,
    ::testing::Values(
        StartCase{"FailingBwrap", "/usr/bin/bwrap", nullptr, DataMount::None,
                  {kSandboxOff + "/usr/bin/bwrap: stand-in refuses"}},
        StartCase{"FailingProxy", "/usr/bin/xdg-dbus-proxy", nullptr, DataMount::None,
                  {kSandboxOff + "/usr/bin/xdg-dbus-proxy: stand-in refuses"}},
        StartCase{"DataFolderAFile", nullptr, ".local/share", DataMount::None,
                  {kSandboxOff + "bwrap: Can't find source path ~/.local/share/fonts: Not a directory",
                   kNotKept + "cannot make the folder " + kData + ": Not a directory (os error 20)"}},
        StartCase{"CacheFolderAFile", nullptr, ".cache", DataMount::None,
                  {kSandboxOff + "cannot make the folder ~/.cache/webkitgtk: Not a directory (os error 20)",
                   kNotKept + "cannot make the folder ~/.cache/" + fomel::identity::kIdentifier +
                       ": Not a directory (os error 20)"}},
        StartCase{"DataFolderReadOnly", nullptr, nullptr, DataMount::ReadOnly,
                  {kUnsaved + kData + ": Read-only file system (os error 30)"}},
        StartCase{"DataFolderFull", nullptr, nullptr, DataMount::Full,
                  {kUnsaved + kData + ": the disk is full (0 KiB free)"}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });
// clang-format on

// A session bus of the test's own, ended when the test is done with it.
class PrivateBus {
 public:
  PrivateBus() {
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!out) return;
    char line[512] = {};
    if (std::fgets(line, sizeof line, out)) address_ = std::string(line, std::strcspn(line, "\n"));
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
  }
  ~PrivateBus() { end(); }
  bool up() const { return pid_ > 0 && !address_.empty(); }
  const std::string& address() const { return address_; }
  void end() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    pid_ = 0;
  }

 private:
  std::string address_;
  pid_t pid_ = 0;
};

constexpr std::size_t kMiB = 1024 * 1024;

// 20 MB promised, 6 MB sent, the rest only when the test says so.
std::string big_download_start() {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: "
         "attachment; filename=big.bin\r\nContent-Length: " +
         std::to_string(20 * kMiB) + "\r\n\r\n" + std::string(6 * kMiB, 'x');
}

// What the shell does when something beside it ends in the middle of a download.
enum class Fault { KillNetworkProcess, KillSessionBus, TermShell, TermShellAndItsProcesses };

struct DownloadCase {
  const char* name;
  Fault fault;
  int status;          // the shell's exit status
  const char* notice;  // what the window says while the shell lives; null when it has ended
  bool completes;      // the rest arrives, and the file is whole
};

void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.name; }

class MidDownload : public e2e::Profile, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(MidDownload, TheShellSaysWhatHappenedAndLeavesNoTemporary) {
  const DownloadCase& c = GetParam();
  PrivateBus bus;
  if (c.fault == Fault::KillSessionBus) {
    ASSERT_TRUE(bus.up()) << "no dbus-daemon";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  }
  e2e::RouteServer server({{"/stalled/big.bin", big_download_start()}});
  ASSERT_TRUE(server.listening());
  e2e::Page page;
  page.single_instance = c.fault == Fault::KillSessionBus;
  bool lived = false;
  const int status = e2e::with_page(page, [&](e2e::Driver& d) {
    navigate(d, server.origin() + "/stalled/big.bin");
    // The engine has written what it got under its hidden names.
    const fs::path folder = home_;
    ASSERT_TRUE(d.wait_until(
        [&] {
          for (const std::string& name : files_in(folder))
            if (name.ends_with(".wkdownload") && fs::file_size(folder / name) >= 6 * kMiB)
              return true;
          return false;
        },
        20000))
        << "the download never got its first 6 MB";
    const std::optional<pid_t> network = shell::find_child(shell::kNetworkProcessName);
    ASSERT_TRUE(network.has_value());
    switch (c.fault) {
      case Fault::KillNetworkProcess:
        ::kill(*network, SIGKILL);
        break;
      case Fault::KillSessionBus:
        bus.end();
        break;
      case Fault::TermShellAndItsProcesses:
        ::kill(*network, SIGTERM);
        [[fallthrough]];
      case Fault::TermShell:
        ::kill(::getpid(), SIGTERM);
        break;
    }
    if (!c.notice) {
      d.pump(500);  // the signal reaches the main loop; the run ends when this body returns
      return;
    }
    // GDBus ends a process whose bus went within a second; the shell must not.
    if (c.fault == Fault::KillSessionBus) d.pump(1500);
    lived = page_window() != nullptr;
    if (c.completes) server.finish_stalled(std::string(14 * kMiB, 'y'));
    EXPECT_TRUE(d.wait_until([&] { return current_notice().text == c.notice; }, 20000))
        << current_notice().text;
    if (!c.completes) {
      EXPECT_EQ(files_in(folder), std::set<std::string>{}) << "while it runs";
    }
  });
  EXPECT_EQ(status, c.status);
  if (c.notice) {
    EXPECT_TRUE(lived);
  }
  // Nothing of the download but the finished file; no record of temporaries under way.
  const std::set<std::string> expected =
      c.completes ? std::set<std::string>{"big.bin"} : std::set<std::string>{};
  EXPECT_EQ(files_in(home_), expected);
  if (c.completes) {
    EXPECT_EQ(fs::file_size(home_ / "big.bin"), 20 * kMiB);
  }
  EXPECT_FALSE(fs::exists(data() / "download-temporaries"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MidDownload,
    ::testing::Values(
        DownloadCase{"NetworkProcessKilled", Fault::KillNetworkProcess, 0,
                     "The download of “big.bin” failed: the shell's network process ended", false},
        // WebKitGTK 2.50's network process ends with the bus while it downloads (its own
        // connection ends it); the shell and its window stay, and say so.
        DownloadCase{"SessionBusKilled", Fault::KillSessionBus, 0,
                     "The download of “big.bin” failed: the shell's network process ended", false},
        DownloadCase{"TermToTheShell", Fault::TermShell, 128 + SIGTERM, nullptr, false},
        DownloadCase{"TermToTheShellAndItsProcesses", Fault::TermShellAndItsProcesses,
                     128 + SIGTERM, nullptr, false}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) {
      return std::string(info.param.name);
    });

// The page's install would end the shell and so cancel a download of the window's: it answers an
// error instead, and the shell and the download stay.
TEST_F(Profile, InstallDuringADownloadAnswersAnErrorAndTheShellStays) {
  e2e::RouteServer server({{"/stalled/big.bin", big_download_start()}});
  ASSERT_TRUE(server.listening());
  const int status = e2e::with_page({}, [&](e2e::Driver& d) {
    navigate(d, server.origin() + "/stalled/big.bin");
    ASSERT_TRUE(d.wait_until([&] { return files_in(home_).size() == 2; }, 20000))
        << "the download never started";
    const auto answer = d.eval(R"(
      await call('fomel_update_begin', { filename: 'setup.AppImage' });
      await call('fomel_update_chunk', { data: btoa('#!/bin/sh\nexit 0\n') });
      return await call('fomel_update_install', {});)");
    EXPECT_EQ(answer.value("err", ""), "a download is under way: install when it has finished")
        << answer.dump();
    d.pump(1500);  // longer than the hand-off's delay before the exit
    EXPECT_NE(page_window(), nullptr) << "the shell ended";
    EXPECT_EQ(files_in(home_).size(), 2u) << "the download went";
  });
  EXPECT_EQ(status, 0);
}

// A shell killed with its processes mid-download (SIGKILL, which nothing can catch) leaves its
// temporaries; the next start removes them, and nothing the user made of the same look.
TEST_F(Profile, TheNextStartRemovesWhatAKilledRunLeft) {
  write_file(home_ / ".mine.csv.0123abcd.part", "the user's own");
  e2e::RouteServer server({{"/stalled/big.bin", big_download_start()}});
  ASSERT_TRUE(server.listening());
  // The killed run is a child of its own; the web context is made once a process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    e2e::with_page({}, [&](e2e::Driver& d) {
      navigate(d, server.origin() + "/stalled/big.bin");
      d.wait_until([&] { return files_in(home_).size() >= 3; }, 20000);
      if (auto network = shell::find_child(shell::kNetworkProcessName)) ::kill(*network, SIGKILL);
      ::kill(::getpid(), SIGKILL);
    });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_EQ(files_in(home_).size(), 3u) << "the killed run left no temporaries to remove";
  ASSERT_TRUE(fs::exists(data() / "download-temporaries"));

  e2e::with_page({}, [](e2e::Driver&) {});
  EXPECT_EQ(files_in(home_), std::set<std::string>{".mine.csv.0123abcd.part"});
  EXPECT_FALSE(fs::exists(data() / "download-temporaries"));
}

// Random bytes over the cookie store: the first start sets it aside (kept, named with the time),
// says so in the window and keeps the new login; the second sends it back and resets nothing.
TEST_F(Profile, ADamagedCookieStoreIsSetAsideAndTheLoginLastsAgain) {
  std::mt19937 random(23);
  std::string noise(64 * 1024, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  write_file(data() / "cookies.sqlite", noise, 0600);
  e2e::RouteServer server({
      {"/set", e2e::RouteServer::answer("Content-Type: text/html\r\n"
                                        "Set-Cookie: persist=1; Max-Age=86400\r\n",
                                        "<!doctype html><p>set</p>")},
      {"/check", e2e::RouteServer::answer("Content-Type: text/html\r\n", "<!doctype html>")},
  });
  ASSERT_TRUE(server.listening());
  auto damaged = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(data()))
      if (entry.path().filename().string().starts_with("cookies.sqlite.damaged-"))
        found.push_back(entry.path());
    return found;
  };
  std::string notice;
  e2e::with_page({}, [&](e2e::Driver& d) {
    if (d.wait_until([] { return current_notice().bar != nullptr; }))
      notice = current_notice().text;
    navigate(d, server.origin() + "/set");
    EXPECT_TRUE(d.wait_until([&] { return d.loads >= 2; }, 15000));
  });
  const auto aside = damaged();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), noise);
  EXPECT_EQ(notice,
            "The website data was reset, and you may have to sign in again: cookies.sqlite could "
            "not be read (file is not a database); it is kept as " +
                aside[0].filename().string());

  // The next start, a process of its own.
  const std::string address = server.origin() + "/check";
  const char* argv[] = {DATA_CHILD, address.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, DATA_CHILD, nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("\r\nCookie: persist=1"), std::string::npos) << requests[1];
  EXPECT_EQ(damaged().size(), 1u) << "the fresh store was set aside again";
}

// The shell's own network process dies while the page loads: the runtime page says so, and does
// not blame the service or the network.
TEST_F(Profile, ALoadWhoseNetworkProcessDiedBlamesTheShell) {
  e2e::RouteServer server({{"/stalled/page", std::string("HTTP/1.1 200 OK\r\nContent-Type: "
                                                         "text/html\r\nContent-Length: 100000"
                                                         "\r\n\r\n<!doctype html><p>part")}});
  ASSERT_TRUE(server.listening());
  e2e::with_page({}, [&](e2e::Driver& d) {
    navigate(d, server.origin() + "/stalled/page");
    ASSERT_TRUE(d.wait_until([&] { return server.requests().size() == 1; }, 10000));
    d.pump(300);  // the part of the page has arrived
    const std::optional<pid_t> network = shell::find_child(shell::kNetworkProcessName);
    ASSERT_TRUE(network.has_value());
    ::kill(*network, SIGKILL);
    json shown;
    EXPECT_TRUE(d.wait_until(
        [&] {
          shown = d.eval(
              "const h = document.querySelector('main[data-kind]') &&"
              "  document.querySelector('h1');"
              "return h && h.textContent;");
          return shown.is_string();
        },
        10000));
    EXPECT_EQ(shown, "The page could not be loaded");
  });
}

// WebKitGTK 2.50 does not recover a damaged IndexedDB database ("Unable to open database file on
// disk" at every start): the next start sets it aside, says so, and the page's database works
// and lasts again.
TEST_F(Profile, ADamagedIndexedDbIsSetAsideAndWorksAgain) {
  e2e::RouteServer server(
      {{"/page", e2e::RouteServer::answer("Content-Type: text/html\r\n", "<!doctype html>")}});
  ASSERT_TRUE(server.listening());
  // What the database held, then "v" put in it.
  const char* kKeep = R"(
    return await new Promise((resolve) => {
      const open = indexedDB.open('db', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('s');
      open.onerror = () => resolve('cannot open: ' + open.error.message);
      open.onsuccess = () => {
        const tx = open.result.transaction('s', 'readwrite');
        const got = tx.objectStore('s').get('k');
        got.onsuccess = () => {
          tx.objectStore('s').put('v', 'k');
          tx.oncomplete = () => resolve(String(got.result));
        };
      };
    });)";
  struct Run {
    json kept;
    std::string notice;
  };
  auto run = [&] {
    Run seen;
    e2e::with_page({}, [&](e2e::Driver& d) {
      navigate(d, server.origin() + "/page");
      EXPECT_TRUE(d.wait_until([&] { return d.loads >= 2; }, 15000));
      seen.kept = d.eval(kKeep);
      seen.notice = current_notice().text;
    });
    return seen;
  };
  EXPECT_EQ(run().kept, "undefined");
  std::vector<fs::path> databases;
  for (const auto& entry : fs::recursive_directory_iterator(data() / "databases"))
    if (entry.path().filename() == "IndexedDB.sqlite3") databases.push_back(entry.path());
  ASSERT_EQ(databases.size(), 1u);
  std::mt19937 random(23);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string noise(8192, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    write_file(databases[0].string() + suffix, noise, 0600);
  }
  const Run second = run();
  EXPECT_EQ(second.kept, "undefined") << "the damaged database was not replaced";
  // Named by its path below the engine's IndexedDB folder: version, origin, database.
  EXPECT_EQ(second.notice.rfind("The website data was reset, and you may have to sign in again: "
                                "v1/http_127.0.0.1_",
                                0),
            0u)
      << second.notice;
  EXPECT_NE(second.notice.find("/IndexedDB.sqlite3 could not be read (file is not a database); it "
                               "is kept as IndexedDB.sqlite3.damaged-"),
            std::string::npos)
      << second.notice;
  const Run third = run();
  EXPECT_EQ(third.kept, "v");
  EXPECT_EQ(third.notice, "");
}

}  // namespace
