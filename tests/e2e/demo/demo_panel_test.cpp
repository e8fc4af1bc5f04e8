// The demo panel end to end: the product's window opens the demo as its embedded page, a pointer
// clicks its controls, and what the page shows, what the stand-in programs were asked and what
// landed in the update folder must agree. Each run is a shell process of its own, because the
// installer hand-off ends it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "fomel/identity.h"
#include "standins.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using speech_e2e::Call;
using speech_e2e::Calls;

struct ShellRun {
  std::map<std::string, json> steps;  // first word of each line → its JSON
  int status = -1;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Width and height from a PNG's header, or {0, 0} when the file is not a PNG.
std::pair<int, int> png_size(const fs::path& path) {
  const std::string bytes = read_file(path);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  const auto be32 = [&](std::size_t at) {
    return int(std::uint8_t(bytes[at])) << 24 | int(std::uint8_t(bytes[at + 1])) << 16 |
           int(std::uint8_t(bytes[at + 2])) << 8 | int(std::uint8_t(bytes[at + 3]));
  };
  return {be32(16), be32(20)};
}

class DemoPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "demo-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    tmp_ = templ;
    const char* old = std::getenv("TMPDIR");
    saved_tmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TMPDIR", tmp_.c_str(), 1);
    // A web-engine profile of its own, so that what one run stored (the page's language) does
    // not carry over into the next.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(name);
      saved_xdg_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      setenv(name, (tmp_ / name).c_str(), 1);
    }
  }
  void TearDown() override {
    if (saved_tmpdir_) setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else unsetenv("TMPDIR");
    for (const auto& [name, value] : saved_xdg_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ignored;
    fs::remove_all(tmp_, ignored);
  }

  // Starts the shell on the demo panel with the stand-ins as its whole search path, behind
  // `wrapper` (a program and its arguments) when one is given.
  ShellRun run(const speech_e2e::StandIns& standins, const std::string& mode,
               const std::vector<std::string>& wrapper = {}) {
    ShellRun result;
    const fs::path out = tmp_ / (mode + ".out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = wrapper;
    for (const char* a : {DEMO_CHILD, mode.c_str(), SCREENSHOT_DIR}) args.emplace_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    standins.activate();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    setenv("PATH", "/usr/bin:/bin", 1);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return result;
    ::waitpid(pid, &result.status, 0);
    std::istringstream lines(read_file(out));
    for (std::string line; std::getline(lines, line);) {
      const auto space = line.find(' ');
      const std::string word = line.substr(0, space);
      json value = space == std::string::npos ? json() : json::parse(line.substr(space + 1), nullptr, false);
      if (word == "screenshot") result.steps["screenshot " + value.value("path", "")] = value;
      else result.steps[word] = std::move(value);
    }
    return result;
  }

  static std::string describe(const ShellRun& r) {
    std::string out = "status " + std::to_string(r.status);
    for (const auto& [word, value] : r.steps) out += "\n  " + word + " " + value.dump();
    return out;
  }

  fs::path tmp_;
  std::optional<std::string> saved_tmpdir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_xdg_;
};

TEST_F(DemoPanel, SpeaksStreamsAndInstallsThroughItsControls) {
  speech_e2e::StandIns standins(/*engine=*/true);
  const ShellRun r = run(standins, "speech");
  SCOPED_TRACE(describe(r));
  ASSERT_FALSE(r.steps.count("failed"));

  // The window opened the demo as its embedded page, and the page shows the shell's identity.
  const json& opened = r.steps.at("opened");
  EXPECT_EQ(opened["href"], "shell://localhost/index.html");
  EXPECT_EQ(opened["name"], fomel::identity::kProductName);
  EXPECT_EQ(opened["version"], fomel::identity::kVersion);
  EXPECT_EQ(opened["identifier"], fomel::identity::kIdentifier);
  EXPECT_EQ(opened["speech"], "yes");
  const std::string persian = opened["text"], english = r.steps.at("spoken")["text"];
  EXPECT_NE(persian.find("سلام"), std::string::npos);
  EXPECT_EQ(english.rfind("Hello", 0), 0u);

  // The ping's probe, then two speak messages and a stop, each with its own probe.
  const Call which = {"which", "spd-say"}, cancel = {"spd-say", "-C"};
  const Calls expected = {which,
                          which, cancel, {"spd-say", "-r", "0", "-l", "fa", "--", persian},
                          which, cancel, {"spd-say", "-r", "50", "-l", "en", "--", english},
                          which, cancel};
  EXPECT_EQ(standins.calls(), expected) << speech_e2e::describe(standins.calls());

  // 4 MiB in pieces of 192 KiB: 22 chunks, each followed by its progress event.
  const json& streamed = r.steps.at("streamed");
  const fs::path installer = tmp_ / "fomel-update" / "fomel-demo-installer.AppImage";
  EXPECT_EQ(streamed["update"], "done");
  EXPECT_EQ(streamed["progress"], 100);
  EXPECT_EQ(streamed["path"], installer.string());
  EXPECT_TRUE(streamed["install"]);
  const std::string summary =
      R"(fomel_update_chunk ×22 → 22 progress events, last {"received":4194304,"total":4194304,"percent":100})";
  const json log = streamed["log"];
  EXPECT_NE(std::find(log.begin(), log.end(), summary), log.end()) << log.dump(1);

  // Persian page, right to left, and the note before installing.
  EXPECT_EQ(r.steps.at("asked")["dir"], "rtl");

  // The installer was made executable and run; the shell closed itself with 0.
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.steps.at("ended"), 0);
  struct stat st{};
  ASSERT_EQ(::stat(installer.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4 * 1048576);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(read_file(installer).rfind("#!/bin/sh\n", 0), 0u);
  const fs::path note = tmp_ / "fomel-update" / "fomel-demo-installer.ran";
  for (int i = 0; i < 100 && !fs::exists(note); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_file(note), std::string("The ") + fomel::identity::kProductName + " demo installer ran.\n");

  for (const char* name : {"demo-panel.png", "demo-panel-fa.png", "demo-panel-install.png"}) {
    const auto [width, height] = png_size(fs::path(SCREENSHOT_DIR) / name);
    EXPECT_GE(width, 1200) << name;  // the maximized window of the test display
    EXPECT_GE(height, 700) << name;
  }
}

TEST_F(DemoPanel, ShowsThatNoNativeSpeechIsPresent) {
  speech_e2e::StandIns standins(/*engine=*/false);
  const ShellRun r = run(standins, "no-speech");
  SCOPED_TRACE(describe(r));
  ASSERT_FALSE(r.steps.count("failed"));
  const json& refused = r.steps.at("refused");
  EXPECT_EQ(refused["speech"], "no");
  // The status keeps saying that the ping went unanswered; the note says what Speak did.
  EXPECT_EQ(refused["speechText"].get<std::string>().rfind("No native speech", 0), 0u);
  EXPECT_EQ(refused["speechNote"].get<std::string>().rfind("Nothing sent", 0), 0u);
  EXPECT_EQ(refused["name"], fomel::identity::kProductName);
  // Only the probe of the ping ran; the speak button sent nothing to the shell.
  EXPECT_EQ(standins.calls(), Calls({{"which", "spd-say"}})) << speech_e2e::describe(standins.calls());
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  const auto [width, height] = png_size(fs::path(SCREENSHOT_DIR) / "demo-panel-no-speech.png");
  EXPECT_GE(width, 1200);
}

// Read by keyboard alone and through the accessibility tree, as a screen reader reads it: every
// control shows a focus ring, is named by its label and not by its content, the status lines are
// live regions, and a button that is unavailable while it works keeps the focus.
TEST_F(DemoPanel, KeyboardAndScreenReaderFindEveryControl) {
  const char* const session = "/usr/bin/dbus-run-session";
  if (access(session, X_OK) != 0 ||
      std::system("/usr/bin/python3 -c \"import gi; gi.require_version('Atspi', '2.0'); "
                  "from gi.repository import Atspi\" >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs dbus-run-session, at-spi2-core and python3 with gi.repository.Atspi "
                    "(packages dbus-daemon, at-spi2-core, python3-gi, gir1.2-atspi-2.0)";
  }
  // The window exposes its tree only with the accessibility bridge on.
  unsetenv("NO_AT_BRIDGE");
  unsetenv("GTK_MODULES");
  speech_e2e::StandIns standins(/*engine=*/true);
  const ShellRun r = run(standins, "a11y", {session, "--dbus-daemon=/usr/bin/dbus-daemon", "--"});
  SCOPED_TRACE(describe(r));
  ASSERT_FALSE(r.steps.count("failed"));
  const json& tree = r.steps.at("tree");
  ASSERT_TRUE(tree.contains("ids")) << tree.dump();
  EXPECT_EQ(tree["window"], fomel::identity::kTitle);

  struct Named {
    const char* id;
    const char* role;
    const char* name;
  } named[] = {
      {"speech-text", "entry", "Text to speak"}, {"speech-lang", "combo box", "Language"},
      {"speech-rate", "slider", "Rate"},         {"update-size", "combo box", "Size"},
      {"ui-en", "toggle button", "English"},     {"ui-fa", "toggle button", "فارسی"},
      {"speak", "push button", "Speak"},         {"stream", "push button", "Make and stream"},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(n.id);
    EXPECT_EQ(tree["ids"][n.id]["role"], n.role);
    EXPECT_EQ(tree["ids"][n.id]["name"], n.name);
  }
  for (const char* id : {"speech-status", "speech-note", "update-status"}) {
    EXPECT_EQ(tree["ids"][id]["live"], "polite") << id;
    EXPECT_EQ(tree["ids"][id]["atomic"], "true") << id;
  }
  // Install is unavailable before a download, and says so.
  EXPECT_EQ(tree["ids"]["install"]["enabled"], false);

  // A ring changes at least as many pixels as the control's outline is long.
  std::vector<std::string> reached;
  for (const json& ring : r.steps.at("rings")) {
    reached.push_back(ring["name"]);
    EXPECT_GE(ring["changed"].get<int>(), ring["perimeter"].get<int>()) << ring.dump();
  }
  const std::vector<std::string> controls = {
      "ui-en",        "ui-fa",       "speech-text", "sample-fa", "sample-en",
      "sample-mixed", "speech-lang", "speech-rate", "speak",     "stop",
      "update-size",  "stream",      "install"};
  EXPECT_EQ(reached, controls);

  // Streamed from the keyboard: the button still has the focus, for the page and for AT-SPI.
  const json& streamed = r.steps.at("streamed");
  EXPECT_EQ(streamed["focus"], "stream");
  EXPECT_EQ(streamed["tree"]["focused"]["name"], "Make and stream");
  EXPECT_EQ(streamed["tree"]["ids"]["install"]["enabled"], true);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

}  // namespace
